#pragma once
// What the session title dialog is asked for: a new session with a stop button, a new session that
// may be cancelled, a yes/no question (at start-up), or a new name for a recorded session.
enum TSessionNameMode { snmNewStop, snmCancel, snmQuestion, snmRename };
