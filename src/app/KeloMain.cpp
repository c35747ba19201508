/*
 * Starts the application. It puts a stored display scale into the environment before QApplication
 * exists, applies the theme and identity, and installs a translation for the system locale. It
 * then builds the main dialog, hands it to the optional callback, and returns the result of
 * running it modally.
 */
#include "KeloMain.h"

#include "AppTheme.h"
#include "KeloResources.h"
#include "SettingsFiles.h"
#include "TabDialog.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

int keloMain(int argc, char **argv, void (*onWindowBuilt)(TabDialog *))
{
    // Must come before the QApplication is constructed, because Qt reads the scaling variables at
    // construction.
    if (const auto env = SettingsFiles::readScale(SettingsFiles::scaleFilePath()))
        qputenv(env->name.constData(), env->value);

    QApplication app(argc, argv);
    initKeloResources();
    applyAppTheme(app);
    QCoreApplication::setOrganizationName(QStringLiteral("Varnek System"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("varnek.com"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelo Studio"));

    std::printf("Locale: %s\n", QLocale::system().name().toLocal8Bit().constData());
    std::fflush(stdout);

    // The bundle keeps translations in Resources/; elsewhere they sit beside the program.
    QString langPath = QCoreApplication::applicationDirPath();
#ifdef Q_OS_MACOS
    langPath.replace(QStringLiteral("MacOS"), QStringLiteral("Resources/"));
#else
    langPath += QLatin1Char('/');
#endif
    auto *translator = new QTranslator(&app);
    // The load result is not checked; a missing file leaves an empty translator, and the strings
    // stay untranslated.
    translator->load(langPath + QStringLiteral("lang_") + QLocale::system().name());
    QCoreApplication::installTranslator(translator);

    // Set before the dialog is built, because its constructor builds the window icon's path from
    // res_path.
    res_path = QStringLiteral(":/");
    TabDialog *dialog = new TabDialog;
    tab_dlg = dialog;
    if (onWindowBuilt)
        onWindowBuilt(dialog);
    return dialog->exec();
}
