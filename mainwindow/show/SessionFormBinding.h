#pragma once
// Binds the session record to the main form: its host (data, options, panes, player, registry,
// forms) and the handlers of the session commands. Called once by the form's constructor.
class TfPlendo;

void BindSessionRecord(TfPlendo &form);
