#include "PlendoMain.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "GeneralLog.h"
#include "HandOver.h"

TfPlendo::TfPlendo(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fPlendo"));
    setWindowTitle(QStringLiteral("Plendo"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    fStatus = new QLabel(tr("Plendo"), central);
    fStatus->setAlignment(Qt::AlignCenter);
    layout->addWidget(fStatus);
    setCentralWidget(central);
    resize(1024, 700);
}

TfPlendo::~TfPlendo() = default;

bool TfPlendo::event(QEvent *e)
{
    if (e->type() == QEvent::Type(QEvent::User + WM_HANDOVER)) {
        HandleHandOver(static_cast<HandOverMessage *>(e)->lines);
        return true;
    }
    return QMainWindow::event(e);
}

void TfPlendo::HandleHandOver(const QStringList &lines)
{
    fLastHandOver = lines;
    WriteLog(QStringLiteral("Sideloading"));
    for (const QString &line : lines)
        WriteLog(QStringLiteral("Sideload: ") + line);
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}
