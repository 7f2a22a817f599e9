// dialogs_demo [--shot-dir DIR]
// Without --shot-dir the options dialog opens for looking at. With it, pictures of the splash, the
// about box (plain and with its credits open) and every page of the options dialog built from the
// shipped definitions are saved into DIR and the program ends. Needs a real display (xcb) for the
// window shapes to show.
#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include "controls/AboutBox.h"
#include "controls/OptionDlg.h"
#include "controls/PlendoOptions.h"
#include "foundation/RegConfig.h"
#include "foundation/WinHelpers.h"
#include "foundation/XML.h"

namespace {

QPixmap SplashPicture()
{
    QPixmap picture(380, 120);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 380, 120);
    g.setColorAt(0, QColor(0x2d, 0x37, 0x40));
    g.setColorAt(1, QColor(0x1b, 0x22, 0x28));
    p.fillRect(picture.rect(), g);
    p.setPen(QColor(0xfd, 0xcc, 0x57));
    QFont f(QStringLiteral("DejaVu Sans"), 34, QFont::Bold);
    p.setFont(f);
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Plendo"));
    return picture;
}

// Runs a local event loop for ms milliseconds so that pending show, layout and paint events are
// handled before a picture is taken. The timer is tied to this loop, so quit ends only this wait
// and not the application.
void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Returns false only when saving the PNG fails. x() and y() are relative to a parent, so this
// matches the window's place on screen only for top-level windows like the dialogs grabbed here.
bool SaveScreenArea(const QWidget &w, const QString &file)
{
    // The screen, not the widget: window shapes (rounded corners) show only there.
    QScreen *screen = w.screen();
    // Window 0 asks for the whole screen, and the widget's rectangle is cut out of it.
    const QPixmap shot = screen->grabWindow(0, w.x(), w.y(), w.width(), w.height());
    return shot.save(file, "PNG");
}

void SetUpAbout(TAboutBoxDlg &about, const QString &credits)
{
    about.SetSplashTime(0);
    about.SetImage(SplashPicture());
    about.SetImageMode(imBuildIntoRoundedDialog);
    about.SetTextFont(QFont(QStringLiteral("Tahoma"), 8));
    about.SetBackgroundColor(0x40372D);
    about.SetBackgroundEndColor(0x28221B);
    about.SetBackgroundGradient(gtVertical);
    about.SetTextLeft(15);
    about.SetCreditsMode(TCMButtonUnderVersion);
    // Assigning through Credits() replaces the whole list, so each box holds exactly one credits
    // entry.
    about.Credits() = QStringList{QStringLiteral("file:///") + credits};
    about.GetTechInfo = [] {
        return QStringList{QStringLiteral("Qt ") + QString::fromLatin1(qVersion()), QStringLiteral("Platform: ") +
                                                                                         QGuiApplication::platformName()};
    };
    about.SetRoundingSize(20);
    about.SetEdgeColor(0x57CCFD);
    about.SetEdgeSize(2);
    about.SetVersionFormat(QStringLiteral("111"));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("shot-dir"), QStringLiteral("Save pictures into this folder and quit."),
                      QStringLiteral("folder")});
    parser.process(app);

    TQuilOptionsDlg options;
    // The definition text is loaded before fromNameXML below looks up the Language element and
    // before SetStringValue fills in a field.
    options.xmlDefinition()->XMLFromString(OptionDefinitionsText());
    TPlendoOptions pictures;
    options.SetImagePanel(pictures.fpOptionImages);
    // Only the fDateTime command is answered; it writes the current time into DateTimeFormatted,
    // with a month abbreviation, day, year and a 24-hour time separated by two spaces. Other
    // commands do nothing.
    options.SetCallBack([](const QString &command, QWidget *, TQuilOptionsDlg &model) {
        if (command == QLatin1String("fDateTime"))
            model.SetStringValue(QStringLiteral("DateTimeFormatted"),
                                 QDateTime::currentDateTime().toString(QStringLiteral("MMM d, yyyy  hh:mm:ss")));
    });
    // The main form fills in the languages it finds; two stand in for them here.
    if (TXMLElement *language = TQuilOptionsDlg::fromNameXML(options.xmlDefinition(), QStringLiteral("Language"))) {
        // NewElementValue returns the new element, so its TITLE can be set in the same chain:
        // "Unset" is the stored value and "System language" is what the page shows.
        language->NewElementValue(QStringLiteral("CHOICE"), QStringLiteral("Unset"))
            ->SetAttribute(QStringLiteral("TITLE"), QStringLiteral("System language"));
        language->NewElementValue(QStringLiteral("CHOICE"), QStringLiteral("DEU"))
            ->SetAttribute(QStringLiteral("TITLE"), QStringLiteral("Deutsch"));
    }
    // A deep path, so the picture of its page shows how a value wider than its box is drawn.
    options.SetStringValue(QStringLiteral("SharedDADFile"),
                           QStringLiteral("/srv/practice/shared/plendo/very/long/folder/names/here/Shared.dad"));

    // An empty value means --shot-dir was not given. The dialog then runs modally, and the exit
    // code is 0 for OK and 1 otherwise.
    const QString dir = parser.value(QStringLiteral("shot-dir"));
    if (dir.isEmpty()) {
        TOptionDlg dialog(&options);
        dialog.resize(800, 600);
        return dialog.exec() == QDialog::Accepted ? 0 : 1;
    }
    // mkpath also succeeds when the folder already exists. A failed picture goes through fail,
    // which sets the exit code to 2 but lets the remaining pictures still be taken.
    QDir().mkpath(dir);
    int result = 0;
    auto fail = [&](const QString &file) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(file));
        result = 2;
    };

    // The temporary folder and everything placed in it are removed when main returns. That covers
    // the credits page, the program-data folder and the settings store.
    QTemporaryDir temp;
    const QString credits = temp.filePath(QStringLiteral("credits.html"));
    {
        QFile f(credits);
        // When the file cannot be opened, nothing is reported and the run goes on.
        if (f.open(QIODevice::WriteOnly))
            f.write("<html><body><h3>Credits</h3><p>Made with Qt, FFmpeg, SDL and libcurl.</p>"
                    "<p>Pictures and animations by the Plendo content team.</p></body></html>");
    }

    {
        // The splash as start-up shows it: made in Loaded, kept up while the main form loads.
        TAboutBoxDlg splash;
        SetUpAbout(splash, credits);
        // Loaded is called before Unhide. Settle then gives the window shape and the splash
        // message 400 ms to be drawn before the screen is grabbed.
        splash.Loaded();
        splash.Unhide();
        splash.SetSplashMessage(QStringLiteral("Loading the library..."));
        Settle(400);
        if (!SaveScreenArea(*splash.Form(), dir + QStringLiteral("/splash.png")))
            fail(QStringLiteral("splash.png"));
        splash.Hide(true);
    }
    {
        // Execute blocks in the box's own modal loop, so the pictures are taken from timers. The
        // first fires about 400 ms in: it grabs the plain box and opens the credits. The second
        // fires 400 ms later: it grabs again and accepts, which ends Execute.
        TAboutBoxDlg about;
        SetUpAbout(about, credits);
        about.SetSplashMessage(QStringLiteral("Library: 1,204 animations, 312 pictures"));
        QTimer::singleShot(400, [&] {
            TAboutBoxForm *form = about.Form();
            if (!SaveScreenArea(*form, dir + QStringLiteral("/about.png")))
                fail(QStringLiteral("about.png"));
            form->ShowStrings(about.Credits(), form->lCreditsLink, QStringLiteral("Credits"));
            // form is copied into the inner lambda because it is a local of the outer one, which
            // has returned by the time this timer fires.
            QTimer::singleShot(400, [&, form] {
                if (!SaveScreenArea(*form, dir + QStringLiteral("/about_credits.png")))
                    fail(QStringLiteral("about_credits.png"));
                form->accept();
            });
        });
        about.Execute();
    }

    {
        // The upgrade question as the program's message box shows it.
        qputenv("PROGRAMDATA", QFile::encodeName(temp.filePath(QStringLiteral("programdata"))));
        // A settings store of its own, never the user's.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.filePath(QStringLiteral("config"))));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(temp.filePath(QStringLiteral("xdg"))));
        const QString product = GetVersionInfoString(QStringLiteral("ProductName"));
        // The package is placed in programdata/<product>/<product>-99.0.deb. That matches the
        // folder and name pattern given to SetUpdateFilename below.
        const QString folder = temp.filePath(QStringLiteral("programdata/") + product);
        QDir().mkpath(folder);
        QFile package(folder + QLatin1Char('/') + product + QStringLiteral("-99.0.deb"));
        if (package.open(QIODevice::WriteOnly))
            package.write("package");
        package.close();
        // TRegConfig is created after the XDG variables are changed, so it works in the temporary
        // config folder.
        TRegConfig settings;
        settings.SetKeyBase(QStringLiteral("\\Software\\PlendoDialogsDemo"));
        settings.SetString(QStringLiteral("InstallerLauncher"), QStringLiteral("/bin/false"));
        TAboutBoxDlg upgrade;
        SetUpAbout(upgrade, credits);
        upgrade.SetRegConfig(&settings);
        upgrade.SetUpdateCheck(true);
        upgrade.SetUpdateFilename(QStringLiteral("%PROGRAMDATA%\\$p\\$p*.deb"));
        // Answer No after the picture, so that nothing is started.
        std::function<void()> answer = [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box) {
                QTimer::singleShot(100, answer);
                return;
            }
            Settle(300);
            if (!SaveScreenArea(*box, dir + QStringLiteral("/upgrade_question.png")))
                fail(QStringLiteral("upgrade_question.png"));
            box->close();
        };
        QTimer::singleShot(100, answer);
        upgrade.CheckMajorUpgrade();
    }

    // In picture mode the dialog is shown without a modal loop, and each top-level page is
    // selected in turn.
    TOptionDlg dialog(&options);
    dialog.resize(800, 600);
    dialog.show();
    Settle(300);
    for (int i = 0; i < dialog.tvMain->topLevelItemCount(); ++i) {
        dialog.tvMain->setCurrentItem(dialog.tvMain->topLevelItem(i));
        Settle(300);
        QString name = dialog.tvMain->topLevelItem(i)->text(0);
        // Each run of non-letters becomes one underscore, and the index is padded to two digits.
        // For example, page 0 named "Sound & Video" is saved as options_01_Sound_Video.png.
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z]+")), QStringLiteral("_"));
        const QString file = dir + QStringLiteral("/options_%1_%2.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(name);
        // grab() draws the dialog's own widgets, not the screen; that is enough here because the
        // option pages carry no window shape.
        if (!dialog.grab().save(file, "PNG"))
            fail(file);
        // A page taller than the dialog: its end too.
        if (QScrollBar *bar = dialog.sbMain->verticalScrollBar(); bar->maximum() > 0) {
            // The page is scrolled to its bottom so the second picture shows what lies below the
            // first view.
            bar->setValue(bar->maximum());
            Settle(100);
            // For example, options_03_Display.png gives options_03_Display_end.png.
            const QString end = QString(file).replace(QStringLiteral(".png"), QStringLiteral("_end.png"));
            if (!dialog.grab().save(end, "PNG"))
                fail(end);
        }
    }
    dialog.reject();
    // result is 0 when every picture was saved and 2 when any failed.
    return result;
}
