// Local files read for an upload or shown as a picture: what the GUI thread still does, and
// what a refusal costs. Run from the build folder: bench/bench_localfiles
#include "BenchSupport.h"
#include "PackageFile.h"
#include "PictureReader.h"
#include "RadioUpload.h"
#include "TestImages.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

using namespace BenchSupport;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    printBuildKind();
    QTemporaryDir dir;
    const QString package = dir.filePath("big.app");
    {
        // Random bytes: the boundary scan cannot skip ahead on them.
        QByteArray chunk(1 << 20, '\0');
        QFile out(package);
        out.open(QIODevice::WriteOnly);
        for (int i = 0; i < 64; ++i) {
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(chunk.data()),
                                                  chunk.size() / 4);
            out.write(chunk);
        }
    }

    // Before: the whole package read on the GUI thread, then the body built there.
    const Stats readAll = timeRuns(5, [&](int) {
        QFile file(package);
        file.open(QIODevice::ReadOnly);
        const QByteArray data = file.readAll();
        const QString refusal = RadioUpload::refusalReason("big.app", data);
        const QByteArray body = RadioUpload::buildBody("big.app", "application/octet-stream", data);
        if (!refusal.isEmpty() || body.size() <= data.size())
            std::abort();
    });
    // Now: read, checked and built on a worker; the GUI thread only posts the body (here to
    // a closed port on loopback).
    QNetworkAccessManager manager;
    const Stats worker = timeRuns(5, [&](int) {
        const PackageFile::Read read = PackageFile::read(package);
        if (RadioUpload::prepare("big.app", "application/octet-stream", read.bytes).body.isEmpty())
            std::abort();
    });
    const PackageFile::Read read = PackageFile::read(package);
    const RadioUpload::Prepared prepared
        = RadioUpload::prepare("big.app", "application/octet-stream", read.bytes);
    const Stats gui = timeRuns(5, [&](int) {
        QNetworkReply *reply = RadioUpload::post(&manager, "127.0.0.1:9", prepared, 15000);
        reply->abort();
        reply->deleteLater();
    });
    std::printf("package_64mib_worker_ms     median %.1f worst %.1f\n", worker.median,
                worker.worst);
    std::printf("package_64mib_gui_ms_before median %.1f worst %.1f\n", readAll.median,
                readAll.worst);
    std::printf("package_64mib_gui_ms_now    median %.1f worst %.1f\n", gui.median, gui.worst);

    // A sparse package of 2 GB: refused by its size alone.
    const QString sparse = dir.filePath("two.app");
    {
        QFile file(sparse);
        file.open(QIODevice::WriteOnly);
        file.resize(2000000000);
    }
    long before = peakRssMb();
    const Stats refuse = timeRuns(5, [&](int) {
        if (PackageFile::read(sparse).ok)
            std::abort();
    });
    std::printf("package_2gb_refusal_ms median %.3f, peak growth %ld MB\n", refuse.median,
                peakRssMb() - before);

    // A picture whose header claims 60000 x 60000 pixels.
    const QString lying = dir.filePath("lying.jpg");
    {
        QFile file(lying);
        file.open(QIODevice::WriteOnly);
        file.write(TestImages::jpegClaiming(60000, 60000));
    }
    before = peakRssMb();
    const Stats picture = timeRuns(5, [&](int) {
        if (PictureReader::readFile(lying, 64 << 20, qint64(8192) * 8192).status
            != PictureReader::Status::TooLarge)
            std::abort();
    });
    std::printf("picture_60000_refusal_ms median %.3f, peak growth %ld MB\n", picture.median,
                peakRssMb() - before);
    return 0;
}
