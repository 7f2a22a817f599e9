/*
 * Event delivery goes through notify, which catches any exception a handler throws, turns it into
 * text with ExceptionText and hands that to myOnException to be logged and shown; the event then
 * reports as not handled.
 */
#include "PlendoApplication.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "DialogMessage.h"
#include "GeneralLog.h"
#include "WinHelpers.h"
#include "XML.h"

namespace {

QString Demangled(const char *name)
{
    int status = 0;
    // The demangler returns a malloc'd buffer, so std::free releases it; when demangling fails the
    // mangled name is shown as it is.
    std::unique_ptr<char, void (*)(void *)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && d ? d.get() : name);
}

} // namespace

TPlendoApplication::TPlendoApplication(int &argc, char **argv) : QApplication(argc, argv) {}

QString TPlendoApplication::ExceptionText(const std::exception *e)
{
    QString text;
    if (!e) {
        text = QStringLiteral("Unknown exception");
    } else {
        const auto *xml = dynamic_cast<const EXMLError *>(e);
        text = Demangled(typeid(*e).name()) + QStringLiteral(": ") +
               (xml ? xml->message() : QString::fromUtf8(e->what()));
    }
    return text.left(1024);
}

void TPlendoApplication::myOnException(const QString &text)
{
    WriteLog(QStringLiteral("Exception: ") + text);
    DialogMessage(QStringLiteral("%1"), WinXlate(QStringLiteral("Plendo unexpected error")), dmOK, {text});
}

bool TPlendoApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        myOnException(ExceptionText(&e));
    } catch (...) {
        myOnException(ExceptionText(nullptr));
    }
    // Reached only after a catch, so the failed event counts as not handled.
    return false;
}
