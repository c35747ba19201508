/*
 * Keeps the developer workspace on disk: project folders under Documents, their src/ and output/
 * folders, the files in src/, and the text and version formats the editor reads and writes. Paths
 * are built from developerRootPath() down, but writes, copies and packaging go through HeldFolder
 * folders opened one level at a time from the root, so a folder swapped for a link is not
 * followed. Every copy into src/ passes copyOver, which streams into a SafeFileWriter that
 * replaces the target only on commit. Names the user types are checked by hasUnsafeCharacter and
 * fitsPackageEntry before a file is made, so packaging accepts every name the tab made. Listings
 * sort by UTF-16 code unit so the Project Files list and the package share one order.
 */
#include "DeveloperWorkspace.h"
#include "PictureReader.h"
#include "RadioText.h"
#include "RegularFile.h"
#include "SafeFileWriter.h"
#include "TarWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextCodec>

#include <algorithm>

namespace DeveloperWorkspace {

namespace {

// Gives this file a static tr() in the "DeveloperWidget" context, so these texts share that
// widget's translations.
class Texts
{
    Q_DECLARE_TR_FUNCTIONS(DeveloperWidget)
};

// Checked one UTF-16 unit at a time by hasUnsafeCharacter; every one is ASCII, so no surrogate
// half can match.
const QString forbidden_name_chars = QStringLiteral("/\\:*?\"<>|");
// Compared with exact case by isReservedFileName: "App.qml" is not reserved.
const QStringList reserved_file_names = {QStringLiteral("app.qml"), QStringLiteral("icon.png"),
                                         QStringLiteral("version"), QStringLiteral("screen.qml")};
// Handed to QDir as name filters, which ignore case, so "PHOTO.JPG" is listed too.
const QStringList image_name_filters
    = {QStringLiteral("*.png"), QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")};

// A picture larger than this is no project image; reading it whole would only cost memory.
constexpr qint64 MaxPictureBytes = 64 * 1024 * 1024;
// Pixels a project picture's header may declare before it is decoded (a 16 MB image).
constexpr qint64 MaxPicturePixels = qint64(4096) * 4096;
// The icon is 64 x 64; a header past this is refused by its size alone.
constexpr qint64 MaxIconPixels = qint64(1024) * 1024;

// Characters drawn like a slash or backslash: "a\u2215b" shows as a path but is one name.
bool looksLikeSlash(uint c)
{
    // Takes a whole code point, so a character past U+FFFF arrives already joined from its
    // surrogate pair.
    switch (c) {
    case 0x2044: // fraction slash
    case 0x2215: // division slash
    case 0x2216: // set minus
    case 0x2571: // box drawings light diagonal upper right to lower left
    case 0x2572:
    case 0x29F5: // reverse solidus operator
    case 0x29F8: // big solidus
    case 0x29F9: // big reverse solidus
    case 0xFE68: // small reverse solidus
    case 0xFF0F: // fullwidth solidus
    case 0xFF3C: // fullwidth reverse solidus
    case 0x1735: // Philippine single punctuation
        return true;
    default:
        return false;
    }
}

// Controls (a NUL cuts a name short where the system reads it), format characters (a
// zero-width space or a right-to-left override makes one name look like another), line and
// paragraph separators, look-alike slashes, and lone surrogates (they cannot become a file
// name).
bool hasUnsafeCodePoint(const QString &name)
{
    for (int i = 0; i < name.size(); ++i) {
        uint c = name.at(i).unicode();
        // A high surrogate followed by a low one is joined and both units are skipped: U+1F600
        // arrives as D83D DE00 and is checked once as 0x1F600.
        if (QChar::isHighSurrogate(c) && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(name.at(i), name.at(i + 1));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return true;
        }
        // Both tests see the joined code point, never its halves.
        if (RadioText::actsOnText(c) || looksLikeSlash(c))
            return true;
    }
    return false;
}

// QString's operator< compares UTF-16 code units, not the locale: "Zeta" sorts before "alpha"
// because 'Z' (0x5A) is below 'a' (0x61).
void sortByCodeUnit(QStringList &names)
{
    std::sort(names.begin(), names.end());
}

QStringList regularFiles(const QString &folder, const QStringList &nameFilters)
{
    // Hidden files are left out by default; name filters ignore case by default.
    QStringList names = QDir(folder).entryList(nameFilters, QDir::Files | QDir::NoSymLinks);
    // The same order as sourceFiles and the package, so the list and the package agree.
    sortByCodeUnit(names);
    return names;
}

bool isRegularFile(const QString &path)
{
    const QFileInfo info(path);
    // isFile() follows a link to its target, so a link to a regular file would pass without the
    // isSymLink test.
    return info.isFile() && !info.isSymLink();
}

// Writes a byte copy of source as name in folder through the one safe write (a failed copy
// leaves the old target whole).
bool copyOver(const QString &source, const HeldFolder &folder, const QString &name)
{
    QFile in(source);
    // A path starting with ':' is a Qt resource, not a file on disk, so it is opened by QFile
    // directly; every other source goes through openRegularFile.
    const bool opened = source.startsWith(QLatin1Char(':')) ? in.open(QIODevice::ReadOnly)
                                                            : openRegularFile(source, in);
    if (!opened)
        return false;
    SafeFileWriter out(folder, name, SafeFileWriter::NewFileMode::Mode0644);
    if (!out.open())
        return false;
    // Fixed 64 KiB chunks: a large source is streamed, never held whole.
    QByteArray buffer(64 * 1024, '\0');
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        // A read error is no end of the file: a cut copy is never committed.
        if (got < 0 || in.error() != QFileDevice::NoError)
            return false;
        // Zero bytes with no error is the end of the source.
        if (got == 0)
            break;
        if (!out.write(buffer.constData(), got))
            return false;
    }
    // The target is replaced only here; every earlier return skips the commit.
    return out.commit();
}

} // namespace

bool hasUnsafeCharacter(const QString &name)
{
    // A leading dot covers ".", ".." and hidden names alike.
    if (name.startsWith(QLatin1Char('.')) || hasUnsafeCodePoint(name))
        return true;
    for (const QChar c : name) {
        if (forbidden_name_chars.contains(c))
            return true;
    }
    return false;
}

bool entryExists(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link, so a dangling link reports false; isSymLink() still sees the entry
    // itself.
    return info.exists() || info.isSymLink();
}

bool writeProjectFile(const QString &path, const QByteArray &bytes, QString *error)
{
    return SafeFileWriter::writeFile(path, bytes, error, SafeFileWriter::NewFileMode::Mode0644);
}

bool readProjectFile(const QString &path, qint64 maxBytes, QByteArray &bytes, QString *error)
{
    return readRegularFile(path, maxBytes, bytes, error);
}

bool writeProjectFile(const HeldFolder &folder, const QString &name, const QByteArray &bytes,
                      QString *error)
{
    return SafeFileWriter::writeFile(folder, name, bytes, error,
                                     SafeFileWriter::NewFileMode::Mode0644);
}

bool readProjectFile(const HeldFolder &folder, const QString &name, qint64 maxBytes,
                     QByteArray &bytes, QString *error)
{
    return readRegularFileAt(folder, name, maxBytes, bytes, error);
}

HeldFolder openProjectFolder(const QString &project, ProjectFolder which, bool create)
{
    // Each step is a sub-folder of the held parent, so a project name containing a separator
    // cannot reach a deeper path in one step.
    HeldFolder folder = HeldFolder::open(developerRootPath()).sub(project, create);
    if (which == ProjectFolder::Source)
        return folder.sub(QStringLiteral("src"), create);
    if (which == ProjectFolder::Output)
        return folder.sub(QStringLiteral("output"), create);
    // ProjectFolder::Project returns the project folder itself.
    return folder;
}

QPixmap loadPicture(const QString &path)
{
    return QPixmap::fromImage(readPicture(path));
}

QImage readPicture(const QString &path)
{
    // The image is null when the reader refuses the file by size or declared pixels or cannot
    // decode it.
    return PictureReader::readFile(path, MaxPictureBytes, MaxPicturePixels).image;
}

QString decodeProjectText(const QByteArray &bytes, TextFormat &format)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    // Reset first so no field of an earlier file's format carries over.
    format = TextFormat();
    format.byteOrderMark = bytes.startsWith(bom);
    const int start = format.byteOrderMark ? bom.size() : 0;
    // IgnoreHeader keeps the codec from eating a byte order mark itself; the first one is already
    // skipped, so a second one stays in the text as U+FEFF and is written back.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    QString text = QTextCodec::codecForMib(106)->toUnicode(bytes.constData() + start,
                                                           bytes.size() - start, &state);
    // invalidChars counts malformed sequences; remainingChars counts bytes of a sequence still
    // open at the end of the input.
    format.validUtf8 = state.invalidChars == 0 && state.remainingChars == 0;
    // A sequence cut short at the end is held back by the decoder: show it too.
    if (state.remainingChars > 0)
        text += QChar(QChar::ReplacementCharacter);
    int crlf = 0;
    int cr = 0;
    int lf = 0;
    // Counting starts after the byte order mark, on the raw bytes.
    for (int i = start; i < bytes.size(); ++i) {
        if (bytes.at(i) == '\r') {
            // A CR LF pair is counted once and i steps over its LF, so that LF is not also counted
            // as a bare LF.
            if (i + 1 < bytes.size() && bytes.at(i + 1) == '\n') {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (bytes.at(i) == '\n') {
            ++lf;
        }
    }
    // Ties favour CR LF: 2 CR LF and 2 LF gives CrLf. Bare CR must strictly outnumber LF: 2 CR and
    // 2 LF stays Lf. A file with no line break stays Lf.
    if (crlf > 0 && crlf >= lf && crlf >= cr)
        format.ending = LineEnding::CrLf;
    else if (cr > lf)
        format.ending = LineEnding::Cr;
    return text;
}

QByteArray encodeProjectText(const QString &rawText, const TextFormat &format)
{
    const QString ending = format.ending == LineEnding::CrLf ? QStringLiteral("\r\n")
        : format.ending == LineEnding::Cr                    ? QStringLiteral("\r")
                                                             : QStringLiteral("\n");
    QString text = rawText;
    text.replace(QChar::ParagraphSeparator, ending);
    const QByteArray bytes = text.toUtf8();
    // The mark is written back only when the file had one.
    return format.byteOrderMark ? QByteArray("\xEF\xBB\xBF") + bytes : bytes;
}

QString developerRootPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
        + QStringLiteral("/Kelo Developer");
}

QString projectPath(const QString &name)
{
    return developerRootPath() + QLatin1Char('/') + name;
}

QString sourcePath(const QString &name)
{
    return projectPath(name) + QStringLiteral("/src");
}

QString outputPath(const QString &name)
{
    return projectPath(name) + QStringLiteral("/output");
}

PackageTarget packageTarget(const QString &name, ProjectType type, PackageUse use)
{
    PackageTarget target;
    // The upload name: "Clock" as a Home Screen gives "Clock.kbm".
    target.fileName = name
        + (type == ProjectType::HomeScreen ? QStringLiteral(".kbm") : QStringLiteral(".app"));
    // A run writes root/Clock/output/Clock.tar; a publish writes root/Clock/output/Clock.kbm.
    target.path = outputPath(name) + QLatin1Char('/')
        + (use == PackageUse::Run ? name + QStringLiteral(".tar") : target.fileName);
    return target;
}

QStringList listProjects()
{
    // No QDir::Hidden, so hidden folders are left out; a missing root gives an empty list.
    QStringList names = QDir(developerRootPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    sortByCodeUnit(names);
    return names;
}

ProjectType projectTypeForName(const QString &name)
{
    // entryExists counts a dangling link too, so even a broken screen.qml link makes the project a
    // Home Screen.
    return entryExists(sourcePath(name) + QStringLiteral("/screen.qml")) ? ProjectType::HomeScreen
                                                                         : ProjectType::Application;
}

QString projectTypeIconPath(ProjectType type)
{
    return type == ProjectType::HomeScreen ? QStringLiteral(":/icons/icon-project-home.svg")
                                           : QStringLiteral(":/icons/icon-project-app.svg");
}

QIcon projectTypeIcon(ProjectType type)
{
    return QIcon(projectTypeIconPath(type));
}

bool checkProjectName(const QString &name, QString &error)
{
    // size() counts UTF-16 units, so a character past U+FFFF takes 2 of the 16.
    if (name.isEmpty() || name.size() > 16) {
        error = Texts::tr("Project names must be 1-16 characters.");
        return false;
    }
    if (hasUnsafeCharacter(name)) {
        error = Texts::tr("The name contains characters that aren't allowed in a folder name.");
        return false;
    }
    return true;
}

bool createProject(const QString &name, ProjectType type, QString &error)
{
    if (!checkProjectName(name, error))
        return false;
    QDir().mkpath(developerRootPath());
    // An existing folder of that name is refused before anything is made or copied.
    if (QFileInfo(projectPath(name)).isDir()) {
        error = Texts::tr("A project named \"%1\" already exists. Please pick another name.")
                    .arg(name);
        return false;
    }
    // Made and held one folder at a time: a folder swapped for a link meanwhile is not followed.
    const HeldFolder project = openProjectFolder(name, ProjectFolder::Project, true);
    const HeldFolder src = project.sub(QStringLiteral("src"), true);
    // output/ is only made here; nothing is written into it yet.
    if (!src.isValid() || !project.sub(QStringLiteral("output"), true).isValid()) {
        error = Texts::tr("Failed to create the project directories.");
        return false;
    }
    // A Home Screen gets only screen.qml, whose presence is what makes projectTypeForName report
    // HomeScreen.
    const QStringList templates = type == ProjectType::HomeScreen
        ? QStringList {QStringLiteral("screen.qml")}
        : QStringList {QStringLiteral("app.qml"), QStringLiteral("icon.png"),
                       QStringLiteral("version")};
    for (const QString &file : templates) {
        // The templates are resources under ":/dev/", copied under the same names into the held
        // src/.
        if (!copyOver(QStringLiteral(":/dev/") + file, src, file)) {
            error = Texts::tr("Failed to copy the project template files.");
            return false;
        }
    }
    return true;
}

bool isProjectImageFile(const QString &name)
{
    // Excluded so the icon is listed once, as FileKind::Icon; "Icon.PNG" is excluded too.
    if (name.compare(QLatin1String("icon.png"), Qt::CaseInsensitive) == 0)
        return false;
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".png")) || lower.endsWith(QLatin1String(".jpg"))
        || lower.endsWith(QLatin1String(".jpeg"));
}

bool fitsPackageEntry(const QString &project, const QString &name)
{
    // The root folder is "base" for a Home Screen, the project's name otherwise, and a project
    // changes type as screen.qml comes and goes: the longer one must fit.
    const int root = qMax(project.toUtf8().size(), 4);
    return root + 1 + name.toUtf8().size() <= MaxPackageEntryBytes;
}

QString packageEntryTooLongText()
{
    return Texts::tr("The name is too long: in the app package, the project folder and the file "
                     "name together may take at most %1 bytes.")
        .arg(MaxPackageEntryBytes);
}

bool isValidProjectFilename(const QString &name)
{
    // ".." anywhere is refused, so "a..b.qml" fails as well as "../x".
    return !name.isEmpty() && !name.contains(QLatin1String("..")) && !hasUnsafeCharacter(name);
}

bool isReservedFileName(const QString &name)
{
    return reserved_file_names.contains(name);
}

QStringList sourceFiles(const QString &project)
{
    // Listed through the held src/ folder, not by path.
    return regularFilesAt(openProjectFolder(project, ProjectFolder::Source));
}

int linkedSourceFiles(const QString &project)
{
    // Hidden entries are left out, as from the package; dangling links count too.
    const QFileInfoList entries
        = QDir(sourcePath(project))
              .entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    // isDir() follows a link, so a link to a folder is not counted; a dangling link is not a
    // folder and is counted, and QDir::System is what makes it listed at all.
    return int(std::count_if(entries.cbegin(), entries.cend(), [](const QFileInfo &entry) {
        return entry.isSymLink() && !entry.isDir();
    }));
}

QVector<ProjectFile> listProjectFiles(const QString &project)
{
    const QString src = sourcePath(project);
    QVector<ProjectFile> files;
    // QML files come first; the filter ignores case, so "MAIN.QML" is listed as QML.
    for (const QString &name : regularFiles(src, {QStringLiteral("*.qml")}))
        files.append({name, FileKind::Qml});
    for (const QString &name : regularFiles(src, image_name_filters)) {
        // The image filters also match "icon.png", which is listed later as the Icon entry
        // instead.
        if (isProjectImageFile(name))
            files.append({name, FileKind::Image});
    }
    // Added only when a regular file: a link named icon.png is left out, as from the package.
    if (isRegularFile(src + QStringLiteral("/icon.png")))
        files.append({QStringLiteral("icon.png"), FileKind::Icon});
    if (isRegularFile(src + QStringLiteral("/version")))
        files.append({QStringLiteral("version"), FileKind::Version});
    return files;
}

QString fileEntryText(const QString &name, bool modified)
{
    return modified ? name + QStringLiteral(" *") : name;
}

QString fileKindIconPath(FileKind kind)
{
    return kind == FileKind::Version ? QStringLiteral(":/icons/icon-version.svg")
                                     : QStringLiteral(":/icons/icon-file-qml.svg");
}

QIcon imageThumbnail(const QString &path)
{
    const QPixmap pixmap = loadPicture(path);
    if (!pixmap.isNull())
        return QIcon(pixmap);
    // Shown instead of a blank entry when the picture is refused or does not decode.
    return QIcon(fileKindIconPath(FileKind::Qml));
}

bool createQmlFile(const QString &project, const QString &typedName, QString &fileName,
                   QString &error)
{
    // Trimmed before every check, so "  main " becomes "main".
    QString name = typedName.trimmed();
    if (name.isEmpty()) {
        error = Texts::tr("Please enter a file name.");
        return false;
    }
    if (hasUnsafeCharacter(name)) {
        error = Texts::tr("The name contains characters that aren't allowed in a file name.");
        return false;
    }
    // "main" becomes "main.qml"; "Main.QML" is kept as typed.
    if (!name.endsWith(QLatin1String(".qml"), Qt::CaseInsensitive))
        name += QStringLiteral(".qml");
    // Checked after the suffix is added, so the ".qml" counts toward the 100 bytes.
    if (!fitsPackageEntry(project, name)) {
        error = packageEntryTooLongText();
        return false;
    }
    const QString path = sourcePath(project) + QLatin1Char('/') + name;
    // entryExists also catches a dangling link, which the NewOnly open would refuse with a less
    // helpful text.
    if (entryExists(path)) {
        error
            = Texts::tr("A file named \"%1\" already exists. Please pick another name.").arg(name);
        return false;
    }
    QFile file(path);
    // NewOnly: never truncate a file that appeared since the check, nor follow a symlink.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        error = Texts::tr("Failed to create the file.");
        return false;
    }
    // The file is left empty; fileName is set only on success.
    file.close();
    fileName = name;
    return true;
}

bool addImageFile(const QString &project, const QString &sourceFile, QString &fileName,
                  QString &error)
{
    // Only the base name is kept: "/home/u/Photo.png" is added as "Photo.png".
    const QString name = QFileInfo(sourceFile).fileName();
    if (!isProjectImageFile(name)) {
        error = Texts::tr("Only PNG and JPG images are supported.");
        return false;
    }
    // Decoded whole under the picture limits before anything is copied, so a damaged or oversized
    // picture never enters src/.
    if (readPicture(sourceFile).isNull()) {
        error = Texts::tr("Cannot load image: %1").arg(sourceFile);
        return false;
    }
    const QString target = sourcePath(project) + QLatin1Char('/') + name;
    // An existing file is never overwritten by Add Image, even though copyOver could replace it.
    if (entryExists(target)) {
        error = Texts::tr("A file named \"%1\" already exists. Please rename the image before "
                          "adding it.")
                    .arg(name);
        return false;
    }
    // The copy goes into src/ as reached through the held folders.
    if (!copyOver(sourceFile, openProjectFolder(project, ProjectFolder::Source), name)) {
        error = Texts::tr("Failed to copy the image into the project.");
        return false;
    }
    fileName = name;
    return true;
}

bool deleteProjectFile(const QString &project, const QString &name)
{
    return QFile::remove(sourcePath(project) + QLatin1Char('/') + name);
}

bool checkIconFile(const QString &path, QString &error)
{
    // The header tells the size: a file claiming 16000 x 16000 is refused undecoded.
    const PictureReader::Result picture
        = PictureReader::readFile(path, MaxPictureBytes, MaxIconPixels);
    const QSize size = picture.declaredSize;
    // Fails here only when the reader gave no declared size; a header that declared one but was
    // refused for its pixel count falls through to the size check.
    if (picture.status != PictureReader::Status::Ok && !size.isValid()) {
        error = Texts::tr("Cannot load image: %1").arg(path);
        const QString reason
            = PictureReader::refusalReason(picture, MaxPictureBytes, MaxIconPixels);
        if (!reason.isEmpty())
            error += QLatin1Char('\n') + reason;
        return false;
    }
    // A 16000 x 16000 file is refused with its own size in the text, without being decoded.
    if (size != QSize(64, 64)) {
        error = Texts::tr("The icon must be exactly 64x64 pixels. Selected image is %1x%2.")
                    .arg(size.width())
                    .arg(size.height());
        return false;
    }
    // The size is right but the picture did not load.
    if (picture.status != PictureReader::Status::Ok) {
        error = Texts::tr("Cannot load image: %1").arg(path);
        return false;
    }
    return true;
}

bool replaceProjectIcon(const QString &project, const QString &source, QString &error)
{
    // Reading the whole source before the rename also makes "the icon over itself" safe.
    if (!copyOver(source, openProjectFolder(project, ProjectFolder::Source),
                  QStringLiteral("icon.png"))) {
        error = Texts::tr("Failed to copy the icon into the project.");
        return false;
    }
    return true;
}

bool parseVersionString(const QString &text, int &major, int &minor, int &patch, QString &error)
{
    // \z, not $: "$" would also match before a final line feed.
    static const QRegularExpression partPattern(QStringLiteral("\\A[0-9]{1,3}\\z"));
    // split() keeps empty parts: "1..2" gives three parts, one empty, which fails the pattern;
    // "1.2" gives two and fails here.
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        error = Texts::tr("Version must have exactly 3 numbers separated by dots, e.g. 1.0.0.");
        return false;
    }
    // Each output is written as soon as its part passes, so on failure the earlier ones may
    // already be set: "1.2.300" sets major 1 and minor 2 before failing.
    int *outputs[3] = {&major, &minor, &patch};
    for (int i = 0; i < 3; ++i) {
        if (!partPattern.match(parts.at(i)).hasMatch()) {
            error = Texts::tr("Each part must be a number (no letters or other characters).");
            return false;
        }
        const int value = parts.at(i).toInt();
        // At most three digits, so toInt cannot overflow; "256" is refused, and "007" is accepted
        // as 7.
        if (value > 255) {
            error = Texts::tr("Each number must be in the range 0-255 (\"%1\" is too big).")
                        .arg(parts.at(i));
            return false;
        }
        *outputs[i] = value;
    }
    return true;
}

QString formatVersion(int major, int minor, int patch)
{
    return QStringLiteral("%1 %2 %3").arg(major).arg(minor).arg(patch);
}

QString versionForDisplay(const QByteArray &fileBytes)
{
    // "1 2 3\n" becomes "1.2.3"; runs of white space collapse first, so "1  2\t3" does too.
    return QString::fromUtf8(fileBytes).simplified().replace(QLatin1Char(' '), QLatin1Char('.'));
}

QString readVersionForDisplay(const QString &project)
{
    // Far more than any version text; a version file is never read whole when it is not one.
    constexpr qint64 MaxVersionBytes = 4096;
    QByteArray bytes;
    // A link, FIFO or device at src/version is refused, and an empty string is shown.
    if (!readRegularFile(sourcePath(project) + QStringLiteral("/version"), MaxVersionBytes, bytes))
        return QString();
    // The read may hand back one byte past the limit; left() drops it.
    return versionForDisplay(bytes.left(MaxVersionBytes));
}

bool saveVersion(const QString &project, const QString &dottedText, QString &error)
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    if (!parseVersionString(dottedText, major, minor, patch, error))
        return false;
    // "1.2.3" is written as the bytes "1 2 3".
    if (!writeProjectFile(sourcePath(project) + QStringLiteral("/version"),
                          formatVersion(major, minor, patch).toUtf8())) {
        error = Texts::tr("Failed to write the version file.");
        return false;
    }
    return true;
}

bool openPackageFile(const QString &path, QFile &file)
{
    const QFileInfo info(path);
    const QString output = info.path();
    // For root/Clock/output/Clock.tar, output is root/Clock/output and project is "Clock", the
    // folder above output.
    const QString project = QFileInfo(QFileInfo(output).path()).fileName();
    // Only a path exactly equal to that project's outputPath is opened through the held folders;
    // any other goes by its path.
    if (!project.isEmpty() && outputPath(project) == output)
        return openRegularFileAt(openProjectFolder(project, ProjectFolder::Output), info.fileName(),
                                 file);
    return openRegularFile(path, file);
}

bool packageProjectFiles(const QString &project, ProjectType type, const QString &outputFile,
                         QString &error)
{
    const HeldFolder projectFolder = openProjectFolder(project, ProjectFolder::Project);
    const HeldFolder src = projectFolder.sub(QStringLiteral("src"));
    QList<QByteArray> undecodable;
    // Names that are no valid UTF-8 are handed back as raw bytes in undecodable instead of as
    // text.
    const QStringList decoded = regularFilesAt(src, &undecodable);
    QList<QByteArray> names;
    // Turned back into file-system bytes for the package's entries.
    for (const QString &name : decoded)
        names.append(QFile::encodeName(name));
    // The raw names go after the sorted ones, so they come last.
    names += undecodable;
    if (names.isEmpty()) {
        error = Texts::tr("Nothing to package - src/ is empty.");
        return false;
    }
    // The package's root folder, the same choice fitsPackageEntry allows for.
    const QString root = type == ProjectType::HomeScreen ? QStringLiteral("base") : project;
    // The package goes into the project's own output/ as held; any other place by its path.
    const QFileInfo output(outputFile);
    // The same test as openPackageFile, so the file written here is the one it opens again for
    // upload.
    if (output.path() == outputPath(project))
        return TarWriter::writeTar(projectFolder.sub(QStringLiteral("output")), output.fileName(),
                                   src, names, error, root);
    // Its last folder, as with any save, is not followed when it is a link.
    const QFileInfo folder(output.path());
    // The parent of the target folder is opened by its path; only the last folder is held and
    // checked as a folder.
    return TarWriter::writeTar(HeldFolder::open(folder.path()).sub(folder.fileName()),
                               output.fileName(), src, names, error, root);
}

} // namespace DeveloperWorkspace
