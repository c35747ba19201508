// Flight-log parser speed and peak memory on an hour-long log and on a flood of the
// longest records, against the time to merely read the file.
//
//   bench_logreader --fresh [--baseline OTHER_BUILD/bench_logreader] [--hours 8] [--runs 5]
//
// opens (reads and parses) a generated log once per fresh process, old and new in turns,
// beside the fresh-page floor: the time the same process takes merely to touch, on as many
// threads as it has cores, as much fresh memory as the open's result and file hold. A parse
// timed again in one process reuses its pages and hides what a first open costs.
#include "LogGenerator.h"
#include "LogReader.h"
#include "ReferenceParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <malloc.h>
#include <sched.h>
#include <sys/mman.h>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer owns malloc: no heap accounting in such a build.
#define KELO_COUNT_HEAP 0
#else
#define KELO_COUNT_HEAP 1
// Every heap block passes through these, so the peak of live heap bytes during one parse
// can be read exactly (QVector and QString allocate with malloc/realloc).
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {
std::atomic<long long> liveBytes {0};
std::atomic<long long> peakBytes {0};

void grew(long long delta)
{
    const long long now = liveBytes += delta;
    long long peak = peakBytes.load();
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) { }
}
} // namespace

extern "C" void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    if (p)
        grew(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
extern "C" void *calloc(size_t n, size_t m)
{
    void *p = __libc_calloc(n, m);
    if (p)
        grew(static_cast<long long>(malloc_usable_size(p)));
    return p;
}
extern "C" void *realloc(void *old, size_t n)
{
    const long long before = old ? static_cast<long long>(malloc_usable_size(old)) : 0;
    void *p = __libc_realloc(old, n);
    if (p)
        grew(static_cast<long long>(malloc_usable_size(p)) - before);
    else if (n == 0)
        grew(-before);
    return p;
}
extern "C" void free(void *p)
{
    if (p)
        grew(-static_cast<long long>(malloc_usable_size(p)));
    __libc_free(p);
}

#endif

namespace {

// Peak of live heap bytes above the level at the start of one parse; -1 when not counted.
long long parsePeakBytes(const QByteArray &data)
{
    QVector<LogVariable> vars;
    QString error;
#if KELO_COUNT_HEAP
    const long long base = liveBytes.load();
    peakBytes = base;
    LogReader::parseData(data, vars, error);
    return peakBytes.load() - base;
#else
    LogReader::parseData(data, vars, error);
    return -1;
#endif
}

template<typename F> double bestMs(int runs, F &&f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

qint64 sampleCount(const QVector<LogVariable> &vars)
{
    qint64 n = 0;
    for (const LogVariable &v : vars)
        n += v.values.size();
    return n;
}

void measure(const char *title, const QByteArray &data, bool withReference)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.log"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) {
            std::printf("cannot write %s\n", qPrintable(path));
            return;
        }
    }
    const double readMs = bestMs(10, [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        Q_UNUSED(bytes);
    });
    QVector<LogVariable> vars;
    const double parseMs = bestMs(10, [&] {
        QVector<LogVariable> v;
        QString error;
        LogReader::parseData(data, v, error);
        vars = v;
    });
    const double loadMs = bestMs(10, [&] {
        QVector<LogVariable> v;
        QString error;
        LogReader::load(path, v, error);
    });
    const qint64 samples = sampleCount(vars);
    const double resultMb = samples * 16.0 / 1e6;
    const long long peak = parsePeakBytes(data);

    std::printf("%s\n", title);
    std::printf("  file %.1f MB, %d variables, %.2f M samples (16 B/sample = %.1f MB)\n",
                data.size() / 1e6, vars.size(), samples / 1e6, resultMb);
    std::printf("  read file only      %8.1f ms\n", readMs);
    std::printf("  parseData           %8.1f ms   (goal <= 100 ms)  %.1f x read\n", parseMs,
                parseMs / readMs);
    std::printf("  load (read + parse) %8.1f ms                      %.1f x read\n", loadMs,
                loadMs / readMs);
    if (peak >= 0) {
        std::printf("  peak heap of parse  %8.1f MB = %.2f x 16 B/sample (goal <= 1.5)\n",
                    peak / 1e6, peak / (samples * 16.0));
    } else {
        std::printf("  peak heap of parse: not counted in a sanitizer build\n");
    }
    if (withReference) {
        const double refMs = bestMs(1, [&] { ReferenceParser::parse(data); });
        std::printf("  plain parser (map lookup + name per sample) %8.1f ms = %.1f x parseData\n",
                    refMs, refMs / parseMs);
    }
}

// The cores this process may run on (taskset), as the open sees them.
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

double nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.nsecsElapsed() / 1e6;
}

// Wall time to write one byte per 4 KiB page of `bytes` of memory that no one touched before
// (a new mapping, unmapped afterwards), split over `threads` threads as the open splits its
// work. Small pages only, as the open now gets them.
double freshTouchMs(qint64 bytes, int threads)
{
    const size_t size = size_t(bytes);
    void *map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return -1;
    auto *base = static_cast<char *>(map);
    const double t0 = nowMs();
    std::vector<std::thread> workers;
    const size_t share = (size / size_t(threads) + 4095) & ~size_t(4095);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([=] {
            const size_t from = size_t(t) * share, to = std::min(size, from + share);
            for (size_t at = from; at < to; at += 4096)
                base[at] = 1;
        });
    }
    for (std::thread &w : workers)
        w.join();
    const double ms = nowMs() - t0;
    munmap(map, size);
    return ms;
}

// One open in this fresh process: "R open_ms", "R floor_ms" and the cores, for the driver.
int childOpen(const QString &path)
{
    const int cores = usableCores();
    QVector<LogVariable> vars;
    QString error;
    const double t0 = nowMs();
    const bool ok = LogReader::load(path, vars, error);
    const double openMs = nowMs() - t0;
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // What the open had to fill: the file's bytes and every series (times are shared within
    // a record type, so counted once per distinct array).
    qint64 bytes = QFileInfo(path).size();
    QVector<const double *> seen;
    for (const LogVariable &v : vars) {
        bytes += qint64(v.values.size()) * 8;
        if (!seen.contains(v.times.constData())) {
            seen << v.times.constData();
            bytes += qint64(v.times.size()) * 8;
        }
    }
    vars.clear();
    std::printf("R open_ms %.3f\nR floor_ms %.3f\nR cores %d\nR result_mb %.1f\n", openMs,
                freshTouchMs(bytes, cores), cores, bytes / 1e6);
    return 0;
}

struct Run
{
    double openMs = -1, floorMs = -1, cores = 0, resultMb = 0;
};

Run runChild(const QString &program, const QString &path)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--child-open"), path});
    Run r;
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "case failed: %s\n", qPrintable(program));
        return r;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 3 || f[0] != "R")
            continue;
        const double v = f[2].toDouble();
        if (f[1] == "open_ms")
            r.openMs = v;
        else if (f[1] == "floor_ms")
            r.floorMs = v;
        else if (f[1] == "cores")
            r.cores = v;
        else if (f[1] == "result_mb")
            r.resultMb = v;
    }
    return r;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// "median (lowest-highest)".
QString summary(QVector<double> v)
{
    v.removeAll(-1);
    if (v.isEmpty())
        return QStringLiteral("-");
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 (%2-%3)")
        .arg(v[v.size() / 2], 0, 'f', 0)
        .arg(v.first(), 0, 'f', 0)
        .arg(v.last(), 0, 'f', 0);
}

int freshOpens(const QStringList &args)
{
    QString baseline;
    QList<int> hours {8};
    int runs = 5;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--baseline") && i + 1 < args.size())
            baseline = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--hours") && i + 1 < args.size()) {
            hours.clear();
            for (const QString &h : args[++i].split(QLatin1Char(',')))
                hours << h.toInt();
        }
    }
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir dir;
    std::printf("open (read + parse) in a fresh process, %d run(s)%s; %d core(s) usable\n", runs,
                baseline.isEmpty() ? "" : ", old and new in turns", usableCores());
    for (int h : hours) {
        const QString path = dir.filePath(QStringLiteral("%1h.log").arg(h));
        const QByteArray bytes = LogGenerator::flight(h * 3600);
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return 1;
        }
        std::printf("\n%d-hour log, %.1f MB; load before %s\n", h, bytes.size() / 1e6,
                    qPrintable(loadAverage()));
        QVector<double> oldOpen, newOpen, floor, cores, result;
        for (int run = 0; run < runs; ++run) {
            if (!baseline.isEmpty() && run % 2 == 0)
                oldOpen << runChild(baseline, path).openMs;
            const Run r = runChild(self, path);
            newOpen << r.openMs;
            floor << r.floorMs;
            cores << r.cores;
            result << r.resultMb;
            if (!baseline.isEmpty() && run % 2 == 1)
                oldOpen << runChild(baseline, path).openMs;
        }
        if (!baseline.isEmpty())
            std::printf("  old open            %s ms\n", qPrintable(summary(oldOpen)));
        std::printf("  new open            %s ms\n", qPrintable(summary(newOpen)));
        std::printf("  fresh-page floor    %s ms (%s MB touched on %s thread(s))\n",
                    qPrintable(summary(floor)), qPrintable(summary(result)),
                    qPrintable(summary(cores)));
        std::printf("  load after %s\n", qPrintable(loadAverage()));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--child-open"))
        return childOpen(args[2]);
    if (args.contains(QLatin1String("--fresh")))
        return freshOpens(args.mid(1));
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__)
    std::printf("(optimised build)\n");
#else
    std::printf("(debug or sanitizer build: figures are not comparable with the goals)\n");
#endif
    measure("Hour-long flight log (type 1 and 13 at 50 Hz, ESC/RX/TX at 10 Hz, GPS at 5 Hz)",
            LogGenerator::flight(3600), true);
    measure("Flood of 255-byte type-1 records, 19.5 MB", LogGenerator::type1Flood(19500000), false);
    return 0;
}
