// Internal actions on the whole configuration: sending it to a device,
// replacing it and restarting it.
//
// A new configuration is read and checked into a document of its own while
// the old one keeps running; the main loop swaps it in at the restart that
// follows the current command (fPendingConfiguration). A configuration that
// cannot be read, or could not be launched, is refused and the program goes
// on with the old one: its user could not start it again.
#include "core/main/actions/intactions.h"

#include "core/common/status.h"
#include "core/config/conferrors.h"
#include "core/config/conffile.h"
#include "core/config/confignodes.h"
#include "core/config/confload.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/tempnodes.h"
#include "core/main/window/runboardermain.h"

#include <QDir>
#include <QFileInfo>

namespace korvel {

namespace {

void reportRefused(const QString &what)
{
    korvel::AddStatus(QStringLiteral("LOADCONFIG: refused: ") + what);
}

// Reads `confFile` (a file, or ":preloaded:" for what `doc` holds) as a
// start does, with its difference and command files, and checks that the
// launch would find its main elements and start menu.
bool readAndCheck(TRunboarderMain &form, xml::Document &doc, const QString &confFile)
{
    ConfReadContext context;
    context.appPath = form.ProgOptions->AppPath;
    context.confFile = confFile;
    // The user sees no dialog: the running configuration stays.
    context.showError = [](const QString &content) { reportRefused(content); };
    if (!ReadConfFile(doc, context))
        return false;

    TConfigNodes nodes;
    if (!nodes.FillFromRoot(xml::Root(doc))) {
        reportRefused(QStringLiteral("main elements missing"));
        return false;
    }
    const QString start = xml::ReadString(nodes.MenuList, "start");
    if (start.isEmpty() || !xml::ChildByAttribute(nodes.MenuList, "menu", "id", start)) {
        reportRefused(QStringLiteral("no start menu"));
        return false;
    }
    return true;
}

// The document that the children of `data` make: its elements, comments and
// processing instructions become the top-level nodes; text between them is
// left out.
void adoptChildren(xml::Document &doc, xml::Node data)
{
    for (xml::Node child = data.first_child(); child; child = child.next_sibling()) {
        switch (child.type()) {
        case pugi::node_element:
        case pugi::node_comment:
        case pugi::node_pi:
        case pugi::node_declaration:
            doc.append_copy(child);
            break;
        default:
            break;
        }
    }
}

// The configuration that `data` carries, packed or as XML; false when it
// cannot be read.
bool documentFromData(xml::Document &doc, xml::Node data, bool packed)
{
    if (!packed) {
        adoptChildren(doc, data);
        return true;
    }
    const QString text = DecompressNodeText(data);
    if (text.isEmpty()) {
        reportRefused(QStringLiteral("packed data cannot be unpacked"));
        return false;
    }
    try {
        ParseConfigBytes(doc, text.toUtf8(), PreloadedConfig);
        return true;
    } catch (const ConfError &error) {
        reportRefused(error.message());
        return false;
    }
}

// The file that `path` names: `absolute` as it stands, `relative` with the
// configuration folder before it. A relative path may climb out of that
// folder: an absolute one may name any file as well, and the file is read
// and checked as a configuration before anything changes.
QString configurationFile(xml::Node path, const QString &confPath)
{
    const QString text = xml::Text(path).replace(u'\\', u'/');
    if (text.isEmpty()) {
        reportRefused(QStringLiteral("no file named"));
        return {};
    }
    if (xml::AttributeIs(path, "type", "absolute"))
        return text;
    if (!xml::AttributeIs(path, "type", "relative")) {
        reportRefused(QStringLiteral("path type is neither absolute nor relative"));
        return {};
    }
    if (QDir::isAbsolutePath(text)) {
        reportRefused(QStringLiteral("relative path is absolute: ") + text);
        return {};
    }
    return QDir::cleanPath(QDir(confPath).filePath(text));
}

// Hands a checked configuration to the restart that follows the command.
void requestLoad(TRunboarderMain &form, std::unique_ptr<xml::Document> doc, const QString &confFile)
{
    form.fPendingConfiguration = std::move(doc);
    form.ProgOptions->ConfFile = confFile;
    form.fRestart = true;
}

} // namespace

// getconfig: a `configuration` answer to the device `fromid` holding a copy
// of the configuration, or with `compressed` its packed form in `xcfgdata`.
bool ActGetConfig(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    const QString device = xml::AttributeText(action.cmd, "fromid");
    const xml::Node root = form.TheConfiguration ? xml::Root(*form.TheConfiguration) : xml::Node();
    if (device.isEmpty() || !root)
        return false;
    xml::Node data;
    xml::OwnedNode answer = AnswerFactory(form).AddGenAnswer(device, QStringLiteral("configuration"), &data);
    if (!answer)
        return false;
    const bool copied = xml::ReadBool(action.cmd, "compressed", false)
                            ? CompressNodeInto(root, data.append_child("xcfgdata"))
                            : CopyNodeInto(root, data);
    return copied && QueueAnswerFirst(form, std::move(answer));
}

// loadconfig: the configuration in the file that `path` names (`absolute`,
// or `relative` to the configuration folder), else the one that `data`
// carries (packed with `compressed`), replaces the running one at the
// restart after this command.
bool ActLoadConfig(TIntAction &action)
{
    TRunboarderMain &form = action.form;
    if (!form.ProgOptions)
        return false;
    auto doc = std::make_unique<xml::Document>();

    if (const xml::Node path = xml::Child(action.cmd, "path")) {
        const QString file = configurationFile(path, form.ProgOptions->ConfPath);
        if (file.isEmpty())
            return false;
        if (!QFileInfo(file).isFile()) {
            reportRefused(QStringLiteral("no such file: ") + file);
            return false;
        }
        if (!readAndCheck(form, *doc, file))
            return false;
        requestLoad(form, std::move(doc), file);
        return true;
    }

    const xml::Node data = xml::Child(action.cmd, "data");
    if (!data)
        return false;
    if (!documentFromData(*doc, data, xml::ReadBool(action.cmd, "compressed", false)))
        return false;
    if (!readAndCheck(form, *doc, PreloadedConfig))
        return false;
    requestLoad(form, std::move(doc), PreloadedConfig);
    return true;
}

// restart: the configuration is closed, read and launched again after this
// command.
bool ActRestart(TIntAction &action)
{
    action.form.fRestart = true;
    return true;
}

} // namespace korvel
