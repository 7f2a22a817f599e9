#pragma once
// The look the session dialogs share: a dark panel filling the window, a bold light title, a bar
// under it, light labels.
#include <QString>

class QLabel;
class QWidget;
class TQuilPanel;

TQuilPanel *MakeSessionDialogPanel(QWidget *parent, const QString &name);
QLabel *MakeSessionDialogTitle(QWidget *parent, const QString &name, const QString &text);
QWidget *MakeSessionDialogBar(QWidget *parent, const QString &name, int height);
QLabel *MakeSessionDialogLabel(QWidget *parent, const QString &name, const QString &text);
