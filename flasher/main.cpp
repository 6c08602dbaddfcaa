#include "benchrun.h"
#include "capturefile.h"
#include "firmwareupload.h"
#include "flashjob.h"
#include "imagesummary.h"
#include "linkdiagnostics.h"
#include "nwversion.h"
#include "progressview.h"
#include "recordstore.h"
#include "scriptapi.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

int usageError(const QString &message)
{
    std::fprintf(stderr, "nwflash: %s\nTry 'nwflash --help'.\n", message.toLocal8Bit().constData());
    return 2;
}

int failure(const QString &message)
{
    std::fprintf(stderr, "nwflash: %s\n", message.toLocal8Bit().constData());
    return 1;
}

// A path that names a serial port rather than a file: a character device, or a name under /dev/.
bool looksLikePort(const QString &path)
{
    const QFileInfo info(path);
    return path.startsWith(QLatin1String("/dev/")) || (info.exists() && !info.isFile() && !info.isDir());
}

int terminalColumns()
{
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Signals reach the event loop through a pipe, so the ports are closed by ordinary code.
int signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const char number = char(signal);
    const ssize_t ignored = ::write(signalPipe[1], &number, 1);
    (void)ignored;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nwflash"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NW_VERSION_FULL));
    wifi_register_metatypes();
    // The link's traces are for developers (QT_LOGGING_RULES brings them back); its errors go to
    // stderr with the port's name, never between the progress lines on stdout.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // A reader that went away (nwflash ... | head -1) must not end an upload half-way.
    std::signal(SIGPIPE, SIG_IGN);
    linkdiagnostics::setHandler(&linkdiagnostics::printOnStderr);

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Loads a firmware image (wifi.dfu) into NW300 modules over their serial ports, several at once.\n"
        "Exit status: 0 when every module started the new firmware, 1 when any failed, 2 for a usage "
        "error, 130 or 143 when interrupted."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays version information."));
    const QCommandLineOption baud({QStringLiteral("b"), QStringLiteral("baud")},
                                  QStringLiteral("Line speed (default 115200)."), QStringLiteral("rate"),
                                  QStringLiteral("115200"));
    const QCommandLineOption window(
        {QStringLiteral("w"), QStringLiteral("window")},
        QStringLiteral("Chunks in flight: 4 with hardware flow control (default), "
                       "1 without."),
        QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption enterDfu({QStringLiteral("d"), QStringLiteral("enter-dfu")},
                                      QStringLiteral("Reset the module into its update state first."));
    const QCommandLineOption eraseKeys(
        {QStringLiteral("e"), QStringLiteral("erase-keys")},
        QStringLiteral("Erase the module's key store after the upload, keeping "
                       "its MAC address."));
    const QCommandLineOption timeout(
        {QStringLiteral("t"), QStringLiteral("timeout")},
        QStringLiteral("Seconds to wait for any answer of the module (default 10, at least 0.1)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption retries(QStringLiteral("retries"),
                                     QStringLiteral("Further attempts for a module whose upload failed (default 0)."),
                                     QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Print nothing but failures and the summary."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("One JSON object per line for every port and event."));
    const QCommandLineOption record(
        QStringLiteral("record"),
        QStringLiteral("Keep a record of every module in DB: a SQLite file, or postgresql://user:password@host/db "
                       "for a server that several benches share. Written --record=DB; a bare --record uses "
                       "records.sqlite in the XDG data folder (nw300/)."),
        QStringLiteral("DB"));
    const QCommandLineOption benchId(QStringLiteral("bench-id"),
                                     QStringLiteral("This bench's name in the records (besides the host name)."),
                                     QStringLiteral("name"));
    const QCommandLineOption macPool(
        QStringLiteral("mac-pool"),
        QStringLiteral("Give each module that booted its new firmware the next free address of the pool "
                       "FIRST-LAST (needs --record; shared through the database)."),
        QStringLiteral("FIRST-LAST"));
    const QCommandLineOption releaseMac(
        QStringLiteral("release-mac"),
        QStringLiteral("Return an address that a failed or killed bench reserved to the pool, then exit "
                       "(needs --record)."),
        QStringLiteral("MAC"));
    const QCommandLineOption exportCsv(QStringLiteral("export-csv"),
                                       QStringLiteral("Write the records as CSV to FILE ('-' for standard output), "
                                                      "then exit (needs --record)."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption reservations(
        QStringLiteral("reservations"),
        QStringLiteral("List the addresses handed out that no module confirmed (a bench died, a module refused "
                       "or reported another address), then exit (needs --record)."));
    const QCommandLineOption bench(
        QStringLiteral("bench"),
        QStringLiteral("Production bench: wait for a module on each port, flash it, assign and record, wait for "
                       "it to be removed, and repeat until Ctrl-C."));
    const QCommandLineOption captureTo(QStringLiteral("capture"),
                                       QStringLiteral("Record every port's packets into <file> (pcapng), one "
                                                      "interface per port."),
                                       QStringLiteral("file"));
    cli.addOptions({help, version, baud, window, enterDfu, eraseKeys, timeout, retries, quiet, json, record, benchId,
                    macPool, releaseMac, exportCsv, reservations, bench, captureTo});
    cli.addPositionalArgument(QStringLiteral("image"), QStringLiteral("The image file, e.g. wifi.dfu."));
    cli.addPositionalArgument(QStringLiteral("port"), QStringLiteral("Serial ports, e.g. /dev/ttyUSB0."),
                              QStringLiteral("port..."));

    // "--record" alone takes the default database; its value must then be written --record=DB.
    QStringList arguments = app.arguments();
    for (QString &a : arguments)
        if (a == QLatin1String("--record")) a = QStringLiteral("--record=") + RecordStore::defaultLocation();
    if (!cli.parse(arguments)) return usageError(cli.errorText());
    if (cli.isSet(help)) {
        std::fputs(cli.helpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (cli.isSet(version)) {
        std::printf("%s %s\n", "nwflash", NW_VERSION_FULL);
        return 0;
    }

    FlashOptions options;
    bool ok = false;
    options.baud = cli.value(baud).toInt(&ok);
    if (!ok || options.baud <= 0) return usageError(QStringLiteral("not a line speed: ") + cli.value(baud));
    const QString w = cli.value(window);
    if (w != QLatin1String("1") && w != QLatin1String("4"))
        return usageError(QStringLiteral("the window is 1 or 4, not ") + w);
    options.flowcontrol = w == QLatin1String("4");
    const double seconds = cli.value(timeout).toDouble(&ok);
    if (!ok || seconds < 0.1 || seconds > 3600)
        return usageError(QStringLiteral("not a time-out from 0.1 to 3600 seconds: ") + cli.value(timeout));
    options.timeoutMs = int(seconds * 1000);
    options.retries = cli.value(retries).toInt(&ok);
    if (!ok || options.retries < 0 || options.retries > 100)
        return usageError(QStringLiteral("not a number of retries from 0 to 100: ") + cli.value(retries));
    options.enterDfu = cli.isSet(enterDfu);
    options.eraseKeys = cli.isSet(eraseKeys);
    if (cli.isSet(quiet) && cli.isSet(json)) return usageError(QStringLiteral("--quiet and --json exclude each other"));
    const bool operatorAction = cli.isSet(releaseMac) || cli.isSet(exportCsv) || cli.isSet(reservations);
    if ((operatorAction || cli.isSet(macPool)) && !cli.isSet(record))
        return usageError(QStringLiteral("--mac-pool, --release-mac, --reservations and --export-csv need --record"));
    std::optional<quint64> poolFirst, poolLast;
    if (cli.isSet(macPool)) {
        const QStringList ends = cli.value(macPool).split(QLatin1Char('-'));
        // Addresses written with dashes leave eleven pieces; the pool's dash is the middle one.
        const int n = ends.size();
        const QString first = n == 2 ? ends[0] : n == 12 ? ends.mid(0, 6).join('-') : QString();
        const QString last = n == 2 ? ends[1] : n == 12 ? ends.mid(6).join('-') : QString();
        poolFirst = mac48::parse(first);
        poolLast = mac48::parse(last);
        if (!poolFirst || !poolLast)
            return usageError(QStringLiteral("not a pool of two MAC addresses FIRST-LAST: ") + cli.value(macPool));
    }

    // Operator actions on the records: no image, no ports.
    RecordStore store;
    QString why;
    if (cli.isSet(record) && !store.open(cli.value(record), &why)) return failure(why);
    if (operatorAction) {
        if (!cli.positionalArguments().isEmpty())
            return usageError(QStringLiteral("--release-mac, --reservations and --export-csv take no image or ports"));
        if (cli.isSet(reservations)) {
            const QList<MacReservation> list = store.reservations(QString(), &why);
            if (!why.isEmpty()) return failure(why);
            for (const MacReservation &r : list)
                if (r.state != QLatin1String("assigned"))
                    std::printf("%s  %-8s  %s  %s  %s\n", qPrintable(mac48::format(r.mac)), qPrintable(r.state),
                                qPrintable(r.time.toString(Qt::ISODate)), qPrintable(r.bench), qPrintable(r.port));
            return 0;
        }
        if (cli.isSet(releaseMac)) {
            const auto mac = mac48::parse(cli.value(releaseMac));
            if (!mac) return usageError(QStringLiteral("not a MAC address: ") + cli.value(releaseMac));
            if (!store.release(*mac, &why)) return failure(why);
            std::printf("%s released\n", qPrintable(mac48::format(*mac)));
            return 0;
        }
        QFile file(cli.value(exportCsv));
        const bool opened = cli.value(exportCsv) == QLatin1String("-")
                                ? file.open(stdout, QIODevice::WriteOnly)
                                : file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (!opened) return failure(QStringLiteral("cannot write %1: %2").arg(cli.value(exportCsv), file.errorString()));
        QTextStream out(&file);
        return store.exportCsv(out, &why) ? 0 : failure(why);
    }

    const QStringList args = cli.positionalArguments();
    if (args.size() < 2) return usageError(QStringLiteral("an image and at least one port are needed"));
    options.image = args[0];
    const QStringList ports = args.mid(1);
    // The usual slip: the port typed first. Said before anything is opened or read.
    if (looksLikePort(options.image)) {
        for (const QString &p : ports)
            if (QFileInfo(p).isFile())
                return usageError(QStringLiteral("the arguments seem swapped: %1 looks like a serial port and %2 "
                                                 "like an image; the image comes first")
                                      .arg(options.image, p));
    }
    const QFileInfo imageInfo(options.image);
    if (imageInfo.exists() && !imageInfo.isFile())
        return failure(QStringLiteral("%1 is not a regular file, so not an image").arg(options.image));
    for (int i = 0; i < ports.size(); ++i)
        for (int j = 0; j < i; ++j) {
            // Two names of one device; ports that are missing are told apart by name only.
            const QString a = QFileInfo(ports[i]).canonicalFilePath(), b = QFileInfo(ports[j]).canonicalFilePath();
            if (ports[i] == ports[j] || (!a.isEmpty() && a == b))
                return usageError(QStringLiteral("port given twice: ") + ports[i]);
        }

    // A bad image is refused before any port is touched; every module then gets these same bytes.
    if (!FirmwareUpload::readDfuFile(options.image, &options.imageData, &why))
        return failure(QStringLiteral("not a valid image: ") + why);

    std::optional<MacPool> pool;
    if (poolFirst) {
        pool = store.pool(*poolFirst, *poolLast, &why);
        if (!pool) return failure(why);
    }

    if (cli.isSet(captureTo)) {
        options.capture = std::make_shared<CaptureFile>();
        if (!options.capture->open(cli.value(captureTo), QStringList{options.image} + ports)) {
            std::fprintf(stderr, "nwflash: %s\n", options.capture->errorString().toLocal8Bit().constData());
            return 1;
        }
        // The upload goes on without its record.
        QObject::connect(options.capture.get(), &CaptureFile::failed, &app, [](const QString &why) {
            std::fprintf(stderr, "nwflash: %s\n", why.toLocal8Bit().constData());
        });
    }

    ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, onSignal);
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);

    const ProgressView::Style style = cli.isSet(json)    ? ProgressView::Style::Json
                                      : cli.isSet(quiet) ? ProgressView::Style::Quiet
                                      : isatty(STDOUT_FILENO) ? ProgressView::Style::Terminal
                                                              : ProgressView::Style::Plain;
    // What is being sent, in one line; the SDK's API names the script's events. Not in the JSON stream,
    // whose every line is an object, nor when only failures are wanted.
    if (style == ProgressView::Style::Terminal || style == ProgressView::Style::Plain) {
        ScriptApi api;
        api.load(QCoreApplication::applicationDirPath() + QStringLiteral("/../api/wifiapi.xml"));
        std::printf("%s\n", ImageSummary::of(options.image, &api).oneLine().toLocal8Bit().constData());
        std::fflush(stdout);
    }
    BenchSettings settings;
    settings.options = options;
    settings.store = cli.isSet(record) ? &store : nullptr;
    settings.pool = pool;
    settings.bench = QSysInfo::machineHostName();
    settings.benchId = cli.value(benchId);
    settings.imageCrc = imagelayout::crc32Of(options.imageData);
    settings.repeat = cli.isSet(bench);
    ProgressView view({}, style, stdout, terminalColumns());
    BenchRun run(settings, ports, &view);
    int status = 0;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char number = 0;
        if (::read(signalPipe[0], &number, 1) != 1) return;
        status = 128 + number;
        app.exit(status);
    });
    QObject::connect(&run, &BenchRun::finished, &app, [&] { app.exit(0); });
    QObject::connect(&run, &BenchRun::recordLost, &app, [&](const QString &text) {
        std::fprintf(stderr, "%s", text.toLocal8Bit().constData());
        status = 1;
        app.exit(1);
    });
    // Started from the event loop, so a job that fails at once still finds it running.
    QMetaObject::invokeMethod(&run, &BenchRun::start, Qt::QueuedConnection);
    app.exec();

    view.close();
    const QStringList unfinished = run.stop();
    for (const QString &port : unfinished)
        std::fprintf(stderr, "nwflash: %s: interrupted before the module confirmed its new image; it may hold an "
                             "incomplete one\n",
                     port.toLocal8Bit().constData());
    if (style != ProgressView::Style::Json && (settings.repeat || ports.size() > 1))
        std::printf("%s\n", run.summary().toLocal8Bit().constData());
    std::fflush(stdout);
    if (options.capture) options.capture->close();
    if (status != 0) return status;
    return run.allOk() ? 0 : 1;
}
