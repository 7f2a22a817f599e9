#include "DialogMessage.h"

#include <QMessageBox>

namespace {

TDialogMessage &Override()
{
    static TDialogMessage message;
    return message;
}

QString Substitute(QString text, const QStringList &args)
{
    for (int i = 0; i < args.size() && i < 9; ++i)
        text.replace(QStringLiteral("%") + QString::number(i + 1), args[i]);
    return text;
}

} // namespace

int DialogMessage(const QString &text, const QString &caption, int buttons, const QStringList &args)
{
    if (Override())
        return Override()(text, caption, buttons, args);
    QMessageBox box(QMessageBox::NoIcon, caption, Substitute(text, args));
    box.setTextFormat(Qt::PlainText);
    if (buttons == dmYesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? dmResultYes : dmResultNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return dmResultOK;
}

void SetDialogMessage(TDialogMessage message)
{
    Override() = std::move(message);
}
