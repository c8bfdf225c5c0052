// The address filter of the browser frames and the choice of the next link
// from the links read at the last document completion.
#include "screen/browserfilter.h"
#include "screen/linkcache.h"

#include <gtest/gtest.h>

using namespace korvel;

TEST(BrowserFilterTest, AdmitsWebAndFileAddressesButNoDownloads)
{
    struct Case
    {
        const char *url;
        bool admitted;
    };
    const Case cases[] = {
        {"http://example.org/", true},
        {"https://example.org/page.html", true},
        {"file:///home/user/start.html", true},
        // Both tests ignore case.
        {"HTTP://EXAMPLE.ORG/INDEX.HTML", true},
        {"HTTP://EXAMPLE.ORG/REPORT.PDF", false},
        {"File:///tmp/setup.Exe", false},
        // Only the two prefixes pass, whatever follows them.
        {"ftp://example.org/", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
        {"data:text/html,hi", false},
        {"mailto:someone@example.org", false},
        {"", false},
        {" http://example.org/", false},
        // The end of the whole address counts, query and fragment included.
        {"http://example.org/get?file=archive.zip", false},
        {"http://example.org/archive.zip?x=1", true},
        {"http://example.org/page#x.mp3", false},
        // Every refused ending, and a near miss of each kind.
        {"http://a/b.exe", false}, {"http://a/b.zip", false}, {"http://a/b.ace", false},
        {"http://a/b.rar", false}, {"http://a/b.gz", false}, {"http://a/b.tar", false},
        {"http://a/b.lzh", false}, {"http://a/b.msi", false}, {"http://a/b.cab", false},
        {"http://a/b.arj", false}, {"http://a/b.jar", false}, {"http://a/b.tgz", false},
        {"http://a/b.lha", false}, {"http://a/b.zoo", false}, {"http://a/b.uue", false},
        {"http://a/b.iso", false}, {"http://a/b.bz2", false}, {"http://a/b.xxe", false},
        {"http://a/b.mim", false}, {"http://a/b.xef", false}, {"http://a/b.doc", false},
        {"http://a/b.pdf", false}, {"http://a/b.xls", false}, {"http://a/b.xlsx", false},
        {"http://a/b.docx", false}, {"http://a/b.dot", false}, {"http://a/b.swf", false},
        {"http://a/b.dll", false}, {"http://a/b.inf", false}, {"http://a/b.sys", false},
        {"http://a/b.wav", false}, {"http://a/b.mpg", false}, {"http://a/b.mp3", false},
        {"http://a/b.aiff", false}, {"http://a/b.dir", false},
        {"http://a/b.htm", true}, {"http://a/zip", true}, {"http://a/b.pdfx", true},
        {"http://a/b.ogg", true}, {"http://a/b.tar.html", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsNavigableUrl(QString::fromUtf8(c.url)), c.admitted) << c.url;
}

TEST(BrowserFilterTest, NextShowableLinkSkipsLinksThatCannotBeShown)
{
    TLinkSnapshot links;
    links.documentWidth = 800;
    links.documentHeight = 3000;
    links.boxes = {
        {10, 10, 50, 20},      // 0 shown
        {10, 2500, 50, 20},    // 1 below the view, but scrolling reaches it
        {-5000, 40, 50, 20},   // 2 left of the document: never reachable
        {10, 60, 0, 20},       // 3 no width
        {10, 80, 50, 0},       // 4 no height
        {900, 100, 50, 20},    // 5 right of the document
        {-20, 100, 50, 20},    // 6 partly left of the document: reachable
        {10, 3100, 50, 20},    // 7 below the document
    };
    struct Case
    {
        int from;
        bool backwards;
        int expected;
    };
    const Case cases[] = {
        {0, false, 0}, {1, false, 1}, {2, false, 6}, {7, false, -1}, {8, false, -1},
        {7, true, 6},  {5, true, 1},  {0, true, 0},  {-1, true, -1}, {-1, false, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NextShowableLink(links, c.from, c.backwards), c.expected)
            << "from " << c.from << (c.backwards ? " backwards" : " forward");
    EXPECT_EQ(NextShowableLink(TLinkSnapshot(), 0, false), -1);
}
