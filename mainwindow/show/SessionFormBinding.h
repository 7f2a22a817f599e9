#pragma once
// Binds the session record to the main form: its host (data, options, panes, player, registry,
// forms) and the handlers of the session commands. Called once by the form's constructor.
class TfPlendo;

void BindSessionRecord(TfPlendo &form);

#include <memory>

class ISessionNotesWindow;
class QWidget;
class TRegConfig;
class TSessionRecord;
class TTickTimer;
class TXlate;

// The session notes window over the record: results go to the record's callback. timer: the
// auto-save timer (none: a real one).
std::unique_ptr<ISessionNotesWindow> MakeSessionNotesWindow(TSessionRecord &record, QWidget *owner, bool modeless,
                                                            TXlate *translator, TRegConfig *settings,
                                                            std::unique_ptr<TTickTimer> timer = {});
