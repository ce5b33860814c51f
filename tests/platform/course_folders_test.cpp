#include "platform/course_folders.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace qrv {
namespace {

TEST(CourseFoldersTest, AddressesMapBothWays) {
    struct {
        const char* file;
        const char* course;
    } cases[] = {
        {"file:///srv/course/Text/%D0%A3%D1%80%D0%BE%D0%BA%201.htm#_text=Lesson 2",
         "quorvane://course/srv/course/Text/%D0%A3%D1%80%D0%BE%D0%BA%201.htm#_text=Lesson 2"},
        {"file:///c/Text/FormBlank=about.xml,10,10", "quorvane://course/c/Text/FormBlank=about.xml,10,10"},
        {"file:///", "quorvane://course/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CourseUriOfFileUri(c.file), c.course);
        EXPECT_EQ(FileUriOfCourseUri(c.course), c.file);
        EXPECT_TRUE(IsCourseUri(c.course));
    }
    // This stands outside the table because it has no exact way back: the course address no longer
    // holds "localhost".
    EXPECT_EQ(CourseUriOfFileUri("file://localhost/etc/x"), "quorvane://course/etc/x");
    // Addresses that are not local files come back unchanged, so a caller need not sort them
    // first.
    for (const char* other : {"http://127.0.0.1/x", "about:blank", "data:text/html,x", "file://host/x"}) {
        EXPECT_EQ(CourseUriOfFileUri(other), other);
        EXPECT_EQ(FileUriOfCourseUri(other), other);
    }
    // Comparing only the letters up to "course" would accept this host too; the name has to end
    // there.
    EXPECT_FALSE(IsCourseUri("quorvane://courses/x"));
    EXPECT_FALSE(IsCourseUri("quorvane://other/x"));
    EXPECT_EQ(CourseUriOfPath("/c/Урок 1.htm"), "quorvane://course/c/%D0%A3%D1%80%D0%BE%D0%BA%201.htm");
    // A relative path gets a slash in front, or its name would run into the host.
    EXPECT_EQ(CourseUriOfPath("about.xml"), "quorvane://course/about.xml");
}

// Only regular files inside the folders are served, whatever the address
// says: not by "..", not through a link, not a folder listing.
TEST(CourseFoldersTest, ServesTheFoldersOnly) {
    test::TempFolder root;
    root.Write("course/Text/page.htm", "<p>");
    root.Write("course/Common/zvuki.xsl", "<xsl/>");
    root.Write("work/stat.ini", "[A]");
    root.Write("beside.txt", "secret");
    // Both links lie inside a served folder and point out of it. Without them their rows would be
    // refused as merely missing files and prove nothing.
    ASSERT_EQ(::symlink(root.File("beside.txt").c_str(), root.File("course/Text/link.txt").c_str()), 0);
    ASSERT_EQ(::symlink("/etc", root.File("course/etc").c_str()), 0);
    CourseFolders folders;
    folders.SetFolders({root.File("course"), root.File("work/"), root.File("no-such-folder")});
    EXPECT_EQ(folders.Existing().size(), 2u);
    auto uri = [&](const std::string& rest) { return CourseUriOfPath(root.Path()) + rest; };
    // Dots are judged by where they lead. From course/Text, "../Common" stays inside the course
    // and is served, while two escaped "%2E%2E" steps reach the root and beside.txt, which is
    // refused.
    struct {
        std::string uri;
        bool served;
    } cases[] = {
        {uri("/course/Text/page.htm"), true},
        {uri("/course/Text/page.htm?x=1#_text=A"), true},
        {uri("/course/Text/../Common/zvuki.xsl"), true},
        {uri("/course/Text/%2E%2E/%2E%2E/beside.txt"), false},
        {uri("/work/stat.ini"), true},
        {uri("/beside.txt"), false},
        {uri("/course/Text/link.txt"), false},
        {uri("/course/etc/passwd"), false},
        {uri("/course/Text"), false},
        {uri("/course/Text/none.htm"), false},
        {"quorvane://course/etc/passwd", false},
        {"quorvane://course/", false},
        {"file://" + root.File("course/Text/page.htm"), false},
        {uri("/no-such-folder/late.htm"), false},
    };
    for (const auto& c : cases) {
        std::string why;
        std::string file = folders.FileOf(c.uri, why);
        EXPECT_EQ(!file.empty(), c.served) << c.uri << ": " << why;
        EXPECT_EQ(why.empty(), c.served) << c.uri;
    }
    // A folder made after the start (a learner's first log-in) is served from then on.
    root.Write("no-such-folder/late.htm", "<p>");
    // SetFolders is not called again: the address refused in the table must now be answered, so
    // the earlier refusal may not be remembered.
    std::string why;
    EXPECT_FALSE(folders.FileOf(uri("/no-such-folder/late.htm"), why).empty()) << why;
}

// The program's own folder gives pages its pictures and sounds only; the
// learners' statistics, user lists and voices stay unread, also where that
// folder lies inside the course, and the statistics file in use wherever it is.
TEST(CourseFoldersTest, TheProgramsOwnFilesAreNotServed) {
    test::TempFolder root;
    root.Write("course/Text/page.htm", "<p>");
    root.Write("course/stat.ini", "[Grammatics]");
    for (const char* state : {"state/", "course/work/"}) {
        for (const char* name : {"stat.ini", "Users.dat", ".course", "Анна/voice.txt", "Анна/stat.ini",
                                 "Анна/History/sheep@m.qah", "Анна/qrv_i12.gif", "qrv_nrm.wav", "p.PNG"})
            root.Write(std::string(state) + name, "x");
    }
    CourseFolders folders;
    // state/Анна is listed as served although it lies in a working folder. The stricter rule must
    // win: its picture is given out, its voice.txt is not.
    folders.SetFolders({root.File("course"), root.File("state/Анна")});
    folders.SetWorkingFolders({root.File("state"), root.File("course/work")});
    // This file lies in the course but outside both working folders, so only the private list can
    // refuse it.
    folders.SetPrivateFiles({root.File("course/stat.ini")});
    auto served = [&](const std::string& name) {
        std::string why;
        return !folders.FileOf(CourseUriOfPath(root.File(name)), why).empty();
    };
    EXPECT_TRUE(served("course/Text/page.htm"));
    EXPECT_FALSE(served("course/stat.ini"));
    for (const std::string state : {"state/", "course/work/"}) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(served(state + "Анна/qrv_i12.gif"));
        for (const char* name : {"Анна/voice.txt", "Анна/stat.ini", "Анна/History/sheep@m.qah"})
            EXPECT_FALSE(served(state + name)) << name;
    }
    // Tried under course/work only: state itself is not a served folder, so a refusal there would
    // say nothing about the working folder rule.
    for (const char* name : {"stat.ini", "Users.dat", ".course"})
        EXPECT_FALSE(served(std::string("course/work/") + name)) << name;
    EXPECT_TRUE(served("course/work/qrv_nrm.wav"));
    EXPECT_TRUE(served("course/work/p.PNG"));
}

TEST(CourseFoldersTest, PagesOpenOnlyLocalAddresses) {
    for (const char* uri : {"quorvane://course/c/Text/a.htm#_text=A", "about:blank", "about:srcdoc",
                            "data:text/html,x", "blob:quorvane://course/1"})
        EXPECT_TRUE(PageMayOpen(uri)) << uri;
    for (const char* uri : {"file:///etc/passwd", "http://127.0.0.1:8000/", "https://example.org/", "ws://x/",
                            "ftp://x/", "quorvane://other/etc/passwd", "javascript:1"})
        EXPECT_FALSE(PageMayOpen(uri)) << uri;
    EXPECT_EQ(PageAddresses("@font-face { font-family: \"P\"; src: url(\"file:///c/Font/p.ttf\"); }"),
              "@font-face { font-family: \"P\"; src: url(\"quorvane://course/c/Font/p.ttf\"); }");
    EXPECT_EQ(PageAddresses("ShowProgress(\"file:///s/qrv_progress1.GIF?1\",\"sheep\")"),
              "ShowProgress(\"quorvane://course/s/qrv_progress1.GIF?1\",\"sheep\")");
}

TEST(CourseFoldersTest, MimeTypesByExtension) {
    EXPECT_EQ(PageMimeType("/c/Урок 1.HTM"), "text/html");
    EXPECT_EQ(PageMimeType("/c/a.xml"), "text/xml");
    EXPECT_EQ(PageMimeType("/c/zvuki.xsl"), "text/xsl");
    // The only dot belongs to the folder's name, so it must not be taken for the start of an
    // extension.
    EXPECT_EQ(PageMimeType("/c.d/noext"), "application/octet-stream");
}

}  // namespace
}  // namespace qrv
