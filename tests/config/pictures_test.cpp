/*
 * Checks how an image node is turned into a picture, and how path, sound and data nodes are turned
 * into file names. The fixture lays out files inside and beside a picture folder, plus an object
 * list whose entries point at data, at files and at one another. Colours identify the source: red
 * and green lie inside the folder, blue lies outside it and yellow exists only as Base64 data. The
 * tests settle which source wins when a node names several, which paths may leave the folder, and
 * that a failure leaves the caller's picture as it was.
 */
#include "core/config/nodehelpers.h"

#include "support/testsupport.h"
#include "support/xmlfixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace korvel;

namespace {

using test::parse;

QImage solid(Qt::GlobalColor colour)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A null image gives an invalid colour, so it cannot be mistaken for one of the test pictures.
QColor colourOf(const QImage &image)
{
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// A picture folder with red.png and sub/green.bmp, a blue.png beside it
// (outside the folder) and an object list whose objects point at them.
class PictureNodes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Creates the picture folder and its subfolder in one call; the saves below need both.
        QDir(m_dir.path()).mkpath(QStringLiteral("pics/sub"));
        m_picPath = m_dir.file(QStringLiteral("pics/"));
        solid(Qt::red).save(m_picPath + QStringLiteral("red.png"));
        solid(Qt::green).save(m_picPath + QStringLiteral("sub/green.bmp"));
        solid(Qt::blue).save(m_dir.file(QStringLiteral("blue.png")));
        // The entry chain reaches a file through RED, which also tests that ids ignore case. The
        // entry self refers to itself, and ping and pong refer to each other by the two different
        // ways of naming an object, so a loop guard has to cover both.
        m_objects = parse(QStringLiteral(
            "<objectlist>"
            "<object id='Yellow'><img><data>%1</data><type>png</type></img></object>"
            "<object id='red'><img><path type='relative'>red.png</path></img></object>"
            "<object id='chain'><img><ref>RED</ref></img></object>"
            "<object id='noimg'/>"
            "<object id='self'><img><ref>self</ref></img></object>"
            "<object id='ping'><img type='objectid'>pong</img></object>"
            "<object id='pong'><img><ref>ping</ref></img></object>"
            "</objectlist>")
                              .arg(QString::fromLatin1(encoded(solid(Qt::yellow), "PNG").toBase64())));
    }

    // Loads the picture of an image node given as text; its colour, or an
    // invalid colour when loading failed (the picture must then be untouched).
    QColor load(const QString &imageNode)
    {
        xml::Document doc = parse(imageNode);
        // Black is used by none of the sources, so it marks a picture that was not written.
        QImage picture = solid(Qt::black);
        const bool ok = LoadPictureFromNode(xml::Root(doc), picture, m_picPath, xml::Root(m_objects));
        // The result and the picture have to agree: true with a changed picture, or false with the
        // black one. This runs for each node the tests load.
        EXPECT_EQ(ok, colourOf(picture) != QColor(Qt::black)) << imageNode.toStdString();
        return ok ? colourOf(picture) : QColor();
    }

    test::ScratchDir m_dir;
    QString m_picPath;
    xml::Document m_objects;
};

} // namespace

TEST_F(PictureNodes, PrecedenceOfTheWaysToNameAPicture)
{
    const QString blue = m_dir.file(QStringLiteral("blue.png"));
    struct Case { QString node; QColor expected; };
    // The order that follows is objectid text, then ref, then path, then data. The second case
    // holds red as text and yellow as ref and gives red; the third has a ref and a path and gives
    // yellow; the one with green data and a blue path gives blue.
    const Case cases[] = {
        {QStringLiteral("<img type='objectid'>yellow</img>"), Qt::yellow},
        {QStringLiteral("<img type='ObjectId'>red<ref>yellow</ref></img>"), Qt::red},
        {QStringLiteral("<img><path type='absolute'>%1</path><ref>yellow</ref></img>").arg(blue), Qt::yellow},
        {QStringLiteral("<img><ref>chain</ref></img>"), Qt::red},
        {QStringLiteral("<img><data>%1</data><path type='absolute'>%2</path></img>")
             .arg(QString::fromLatin1(encoded(solid(Qt::green), "BMP").toBase64()), blue),
         Qt::blue},
        {QStringLiteral("<img><path type='relative'>sub\\green.bmp</path></img>"), Qt::green},
        {QStringLiteral("<img><path type='RELATIVE'>sub/../red.png</path></img>"), Qt::red},
    };
    for (const Case &c : cases)
        EXPECT_EQ(load(c.node), c.expected) << c.node.toStdString();
}

TEST_F(PictureNodes, FailuresLeaveThePictureAlone)
{
    const QString blue = m_dir.file(QStringLiteral("blue.png"));
    // The relative paths that climb out are refused even though blue.png exists, also when they
    // first enter sub or use backslashes. A path without a type, or with an unknown one, fails
    // outright: the web case carries valid data that is not used as a fallback. The self and ping
    // cases must end in failure instead of following the references forever.
    const QString cases[] = {
        QStringLiteral("<img><path type='absolute'>%1</path></img>").arg(m_dir.file("missing.png")),
        QStringLiteral("<img><path type='relative'>../blue.png</path></img>"),
        QStringLiteral("<img><path type='relative'>sub/../../blue.png</path></img>"),
        QStringLiteral("<img><path type='relative'>..\\blue.png</path></img>"),
        QStringLiteral("<img><path type='relative'>%1</path></img>").arg(blue),
        QStringLiteral("<img><path>red.png</path></img>"),
        QStringLiteral("<img><path type='web'>red.png</path><data>%1</data></img>")
            .arg(QString::fromLatin1(encoded(solid(Qt::green), "BMP").toBase64())),
        QStringLiteral("<img type='objectid'>nosuch</img>"),
        QStringLiteral("<img><ref>noimg</ref></img>"),
        QStringLiteral("<img><ref>self</ref></img>"),
        QStringLiteral("<img><ref>ping</ref></img>"),
        QStringLiteral("<img><data>not base64!</data></img>"),
        QStringLiteral("<img><data>%1</data><type>png</type></img>")
            .arg(QString::fromLatin1(QByteArray("not a picture").toBase64())),
        QStringLiteral("<img/>"),
    };
    // The invalid colour stands for a refused load; load itself checks that the picture stayed
    // black.
    for (const QString &node : cases)
        EXPECT_EQ(load(node), QColor()) << node.toStdString();

    // Without an object list the object ways fail; a nil node fails.
    xml::Document doc = parse(QStringLiteral("<img type='objectid'>yellow</img>"));
    QImage picture;
    // The same node loads when the object list is supplied, so it is the missing list that makes
    // it fail.
    EXPECT_FALSE(LoadPictureFromNode(xml::Root(doc), picture, m_picPath, xml::Node()));
    EXPECT_FALSE(LoadPictureFromNode(xml::Node(), picture, m_picPath, xml::Root(m_objects)));
}

TEST_F(PictureNodes, DataWithoutTypeIsBmp)
{
    const QString bmp = QString::fromLatin1(encoded(solid(Qt::green), "BMP").toBase64());
    // Base64 broken into lines, as some writers do.
    const QString wrapped = bmp.left(10) + QStringLiteral("\n  ") + bmp.mid(10);
    EXPECT_EQ(load(QStringLiteral("<img><data>%1</data></img>").arg(wrapped)), QColor(Qt::green));
    EXPECT_EQ(load(QStringLiteral("<img><data>%1</data><type>BMP</type></img>").arg(bmp)),
              QColor(Qt::green));
    const QString png = QString::fromLatin1(encoded(solid(Qt::red), "PNG").toBase64());
    EXPECT_EQ(load(QStringLiteral("<img><data>%1</data><type>png</type></img>").arg(png)),
              QColor(Qt::red));
    const QString jpg = QString::fromLatin1(encoded(solid(Qt::white), "JPG").toBase64());
    // JPEG is lossy and may shift the colour slightly, so the test asks only for a successful
    // load.
    EXPECT_TRUE(load(QStringLiteral("<img><data>%1</data><type>jpg</type></img>").arg(jpg)).isValid());
}

TEST_F(PictureNodes, PathNodesNameFilesInsideTheirFolder)
{
    struct Case { QString node; bool exists; };
    // An existing file is not enough: ../blue.png is there but lies outside the folder, and sub is
    // a folder, not a file. An absolute path may point anywhere, and a path without a type is
    // refused.
    const Case cases[] = {
        {QStringLiteral("<path type='relative'>red.png</path>"), true},
        {QStringLiteral("<path type='relative'>sub\\green.bmp</path>"), true},
        {QStringLiteral("<path type='relative'>../blue.png</path>"), false},
        {QStringLiteral("<path type='relative'>sub</path>"), false},
        {QStringLiteral("<path type='absolute'>%1</path>").arg(m_dir.file("blue.png")), true},
        {QStringLiteral("<path type='absolute'>%1</path>").arg(m_dir.file("none.png")), false},
        {QStringLiteral("<path>red.png</path>"), false},
    };
    for (const Case &c : cases) {
        xml::Document doc = parse(c.node);
        EXPECT_EQ(PathNodeFileExists(xml::Root(doc), m_picPath), c.exists) << c.node.toStdString();
    }
    // A missing slash after the folder is supplied, and backslashes become separators. An absolute
    // name gives an empty result instead of replacing the folder.
    EXPECT_EQ(FileInFolder(QStringLiteral("/pics"), QStringLiteral("a\\b.png")), QStringLiteral("/pics/a/b.png"));
    EXPECT_EQ(FileInFolder(QStringLiteral("/pics/"), QStringLiteral("/etc/passwd")), QString());
}

TEST_F(PictureNodes, SoundFiles)
{
    QString lastTemp;
    // Starts with a leftover name, so that a call which finds no sound must clear it and not
    // merely leave it alone.
    QString fileName = QStringLiteral("stale");
    // Both variables are captured by reference: lastTemp has to live across the calls, because
    // each call needs the name of the temporary file made before it.
    const auto sound = [&](const QString &node) {
        xml::Document doc = parse(node);
        SoundFileFromNode(xml::Root(doc), QStringLiteral("/sounds/"), lastTemp, fileName);
        return fileName;
    };
    EXPECT_EQ(sound(QStringLiteral("<s><path type='absolute'>/x/ring.wav</path></s>")),
              QStringLiteral("/x/ring.wav"));
    // A sound path without a type is taken as relative to the sound folder, unlike a picture path,
    // which is refused.
    EXPECT_EQ(sound(QStringLiteral("<s><path>ring.wav</path></s>")), QStringLiteral("/sounds/ring.wav"));
    // With the backslashes read as separators this climbs out of the sound folder, so the name
    // comes back empty.
    EXPECT_EQ(sound(QStringLiteral("<s><path type='relative'>..\\..\\etc\\x</path></s>")), QString());
    EXPECT_EQ(sound(QStringLiteral("<s/>")), QString());

    // Embedded sound data is Base64 and is written to a temporary file, whose name is returned and
    // also kept in lastTemp.
    const QString wave = QStringLiteral("<s><mime>%1</mime></s>").arg(QString::fromLatin1(QByteArray("RIFF....WAVE").toBase64()));
    const QString first = sound(wave);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first, lastTemp);
    EXPECT_TRUE(first.endsWith(QStringLiteral(".wav")));
    QFile f(first);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("RIFF....WAVE"));
    // The temporary file must not be readable by the group or by others.
    EXPECT_EQ(QFileInfo(first).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    // Even for the same data a new file is made, and the one remembered in lastTemp is deleted, so
    // repeated sounds leave one file behind at most.
    const QString second = sound(wave);
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_TRUE(QFile::exists(second));
    // No further call follows to delete the last file, so the test does it.
    QFile::remove(second);
}

TEST(TempFiles, SaveNodeToTempFile)
{
    xml::Document doc = parse(QStringLiteral("<r><good>AAEC/w==</good><bad>@@</bad></r>"));
    const QString name = SaveNodeToTempFile(xml::Child(xml::Root(doc), "good"), QStringLiteral("bin"));
    ASSERT_FALSE(name.isEmpty());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The length is given because the first byte is zero and would otherwise end the string. The
    // bytes 00 01 02 FF are what AAEC/w== decodes to.
    EXPECT_EQ(f.readAll(), QByteArray("\x00\x01\x02\xff", 4));
    QFile::remove(name);
    // Text that is not Base64 gives an empty name, as a null node does.
    EXPECT_EQ(SaveNodeToTempFile(xml::Child(xml::Root(doc), "bad"), QStringLiteral("bin")), QString());
    EXPECT_EQ(SaveNodeToTempFile(xml::Node(), QStringLiteral("bin")), QString());
}
