// The telephone driver's view of the real main form: configuration objects,
// the icons of the menu shown and the window of the screen objects.
#include "intdrivers/sip/siphost.h"
#include "main/objectfixture.h"

using namespace korvel;
using namespace korvel::test;

namespace {

class FormSipHost : public ObjectActionTest
{
protected:
    void SetUp() override
    {
        ObjectActionTest::SetUp();
        const QByteArray place = "<xpos>0</xpos><ypos>0</ypos><xwidth>100</xwidth><ywidth>100</ywidth>";
        launchWith("<object id=\"calls\">" + place + "</object><object id=\"hidden\">" + place + "</object>",
                   "<menu id=\"main\">" + entryOf("e1", "calls") + "</menu>", "main");
    }
};

TEST_F(FormSipHost, WritesIconTextsOfShownObjectsOnly)
{
    const std::unique_ptr<TSipHost> host = CreateFormSipHost();
    EXPECT_TRUE(host->HasObjectList());
    EXPECT_TRUE(host->ObjectNode(QStringLiteral("hidden")));
    EXPECT_FALSE(host->ObjectNode(QStringLiteral("nosuch")));
    EXPECT_EQ(host->MainWindow(), m_form->ClientArea);

    host->SetIconText(QStringLiteral("calls"), QStringLiteral("<ul><li>10:00:00: bob</li></ul>"));
    ASSERT_TRUE(icon("calls"));
    EXPECT_EQ(icon("calls")->IconText(), QStringLiteral("<ul><li>10:00:00: bob</li></ul>"));
    EXPECT_EQ(host->Icon(QStringLiteral("calls")), icon("calls"));
    // The configuration keeps its own text.
    EXPECT_FALSE(xml::ToXmlText(object("calls")).contains(QStringLiteral("bob")));
    // An object not on screen has no icon to write.
    EXPECT_EQ(host->Icon(QStringLiteral("hidden")), nullptr);
    host->SetIconText(QStringLiteral("hidden"), QStringLiteral("x"));
}

} // namespace
