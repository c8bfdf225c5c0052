/*
 * Builds one configuration document from several files and turns a failure into a status line or a
 * dialog. ReadConfFile normalises the paths and runs a Reader, which loads the main file, checks
 * its root and then merges in, in a fixed order, the .dcfg and .ccfg beside it and the two global
 * files of the program folder. The steps change the caller's document in place, so after a false
 * result it may be partly filled. Optional files that are absent or fail to load are passed over,
 * but a wrong root or too high a version in one stops the read.
 */
#include "core/config/conffile.h"

#include "core/common/dialogs.h"
#include "core/common/resstring.h"
#include "core/common/status.h"
#include "core/common/textformat.h"

#include <QFileInfo>

namespace korvel {

namespace {

QString tableText(const char *tag) { return gResString().GetString(QLatin1String(tag)); }

bool isFile(const QString &path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// The extension with its dot, as the version message names the file kind.
QString extensionOf(const QString &path)
{
    // A dot counts only behind the last slash: "a.b/conf" has its dot at 1 and its slash at 3, so
    // it has no extension. With neither present both are -1 and the result is empty as well.
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > slash ? path.mid(dot) : QString();
}

void showErrorDialog(const QString &content)
{
    DialogRequest request;
    request.title = QStringLiteral("Korvel");
    request.instruction = tableText("err_error");
    request.content = content;
    request.icon = DialogIcon::Error;
    QString button = tableText("err_error_ok");
    if (button.isEmpty())
        button = tableText("msg_ok");
    request.buttons = {button};
    ShowDialog(request);
}

// The classes tested are siblings, so the order of the casts does not matter. A class without a
// case here yields an empty text; EUnpackError is one, but ReadConfFile catches it earlier.
QString dialogText(const ConfError &error, const QString &confFile, const QString &lastLoadedNode)
{
    if (dynamic_cast<const EXmlReadError *>(&error))
        return FormatText(tableText("err_xmlread"), {confFile, error.message(), lastLoadedNode});
    if (dynamic_cast<const EFileOpenError *>(&error))
        return FormatText(tableText("err_fileopen"), {confFile});
    if (dynamic_cast<const EConfException *>(&error))
        return FormatText(tableText("err_xmldamaged"), {confFile, error.message(), lastLoadedNode});
    if (dynamic_cast<const EConfContent *>(&error))
        return FormatText(tableText("err_confcontent"), {confFile, error.message()});
    return {};
}

class Reader
{
public:
    Reader(xml::Document &configuration, const QString &confFile, const QString &appPath,
           QString &lastLoadedNode)
        : m_config(configuration)
        , m_confFile(confFile)
        , m_appPath(appPath)
        , m_lastLoadedNode(lastLoadedNode)
    {
    }

    void run()
    {
        // A preloaded document has no file path from which neighbours could be derived, so only
        // the files in the program folder apply to it.
        const bool preloaded = m_confFile == PreloadedConfig;
        if (!preloaded)
            readMain();
        // LoadConfigWithParent reports a wrong root by returning false, which readMain does not
        // look at; this check raises the error. It must precede the merges, which take the
        // document's root as their target.
        check(m_config, m_confFile, "configuration");
        if (!preloaded) {
            mergeDifference(ChangeFileExt(m_confFile, QStringLiteral(".dcfg")), true);
            addCommands(ChangeFileExt(m_confFile, QStringLiteral(".ccfg")));
        }
        addCommands(m_appPath + QStringLiteral("globalcmds.ccfg"));
        mergeDifference(m_appPath + QStringLiteral("globaldcfg.dcfg"), false);
    }

private:
    void readMain()
    {
        if (!isFile(m_confFile))
            throw EFileOpenError(QStringLiteral("file not found"));
        const QString ext = extensionOf(m_confFile);
        // A packed file is only inflated and parsed; its `parentdoc` is not followed, unlike that
        // of a .qcfg.
        if (ext.compare(QLatin1String(".xcfg"), Qt::CaseInsensitive) == 0)
            LoadPackedXmlFile(m_config, m_confFile, &m_lastLoadedNode);
        else if (ext.compare(QLatin1String(".qcfg"), Qt::CaseInsensitive) == 0)
            LoadConfigWithParent(m_config, m_confFile, &m_lastLoadedNode);
        else
            throw EFileOpenError(QStringLiteral("unknown extension"));
    }

    static void check(const xml::Document &doc, const QString &file, const char *rootName)
    {
        const xml::Node root = xml::Root(doc);
        if (!root)
            throw EConfException(FormatText(tableText("err_xmlnoroot"), {file}));
        if (!xml::NameIs(root, rootName))
            throw EConfException(FormatText(tableText("err_xmlnoconf"),
                                            {file, QString::fromUtf8(root.name()),
                                             QString::fromLatin1(rootName)}));
        // Runs for the optional files too, outside loadOptional's catch, so one that asks for a
        // newer program ends the whole read with a dialog.
        const QString needs = xml::AttributeText(root, "needsversion");
        if (!CheckConfVersion(needs))
            throw EConfContent(FormatText(tableText("err_xmlwrongver"), {extensionOf(file), needs}));
    }

    // A file beside the configuration that cannot be read completely is left
    // out whole: half a difference would leave the configuration in a state
    // that nobody wrote.
    static bool loadOptional(xml::Document &doc, const QString &file, bool followParents)
    {
        try {
            if (followParents)
                LoadConfigWithParent(doc, file);
            else
                LoadXmlFile(doc, file);
            return true;
        } catch (const ConfError &error) {
            AddStatus(FormatText(QStringLiteral("CONF: SKIPPED \"%s\" (%s)"), {file, error.message()}));
            return false;
        }
    }

    void mergeDifference(const QString &file, bool followParents)
    {
        if (!isFile(file))
            return;
        xml::Document doc;
        if (!loadOptional(doc, file, followParents))
            return;
        check(doc, file, "configuration");
        MergeConfigNode(xml::Root(doc), xml::Root(m_config), WholeReplaceLists());
    }

    void addCommands(const QString &file)
    {
        if (!isFile(file))
            return;
        xml::Document doc;
        if (!loadOptional(doc, file, false))
            return;
        check(doc, file, "commandlist");
        CopyCmdNode(xml::Root(doc), xml::ChildOrAdd(xml::Root(m_config), "commandlist"));
    }

    xml::Document &m_config;
    const QString m_confFile;
    const QString m_appPath;
    QString &m_lastLoadedNode;
};

QString withTrailingSlash(const QString &folder)
{
    // An empty folder stays empty, so that names appended later remain relative; a lone slash
    // would point them at the root folder.
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

} // namespace

bool ReadConfFile(xml::Document &configuration, const ConfReadContext &context)
{
    if (context.showProgress)
        context.showProgress(tableText("res_readingconf"));

    // Gives the parsers a place to write even when the caller wants no path, since the dialog
    // texts name the last element too.
    QString localLastNode;
    QString &lastLoadedNode = context.lastLoadedNode ? *context.lastLoadedNode : localLastNode;
    const QString confFile = ConfigPath(context.confFile);
    const QString appPath = withTrailingSlash(ConfigPath(context.appPath));

    QString failure;
    try {
        // EUnpackError derives from ConfError, so its handler must stand first; below the other it
        // would never run, and a dialog with an empty text would appear.
        Reader(configuration, confFile, appPath, lastLoadedNode).run();
        return true;
    } catch (const EUnpackError &error) {
        AddStatus(FormatText(QStringLiteral("CONF: UNREADABLE \"%s\" (%s)"), {confFile, error.message()}));
        return false;
    } catch (const ConfError &error) {
        failure = dialogText(error, confFile, lastLoadedNode);
    } catch (const std::exception &error) {
        AddStatus(FormatText(QStringLiteral("CONF: UNREADABLE \"%s\" (%s)"),
                             {confFile, QString::fromLocal8Bit(error.what())}));
        return false;
    }
    if (context.showError)
        context.showError(failure);
    else
        showErrorDialog(failure);
    return false;
}

} // namespace korvel
