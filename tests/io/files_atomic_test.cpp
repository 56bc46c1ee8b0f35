// Saves replace a file only with a complete new one: a failed save leaves the old file and
// nothing beside it; links are followed and permissions kept; devices and pipes are written
// directly and still report their failures.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <kiv/image.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files_util.h"

namespace {

using files_test::ReadText;
using files_test::TempPath;

// A fresh folder of the running test.
std::string Folder() {
    // The path from TempPath tells whether a new test has begun. The first call of a test clears
    // and creates the folder; later calls find the path in the static and return the folder with
    // its contents untouched.
    const std::string folder = TempPath("folder");
    static std::string made;
    if (made != folder) {
        // Leftovers of an earlier run would upset the tests that compare or count the folder's
        // entries.
        std::filesystem::remove_all(folder);
        mkdir(folder.c_str(), 0777);
        made = folder;
    }
    return folder;
}

// Names starting with a dot are kept, apart from the two standard entries, so a hidden temporary
// file would be noticed too. A folder that cannot be opened gives an empty set.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (dir != nullptr) {
        dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    if (dir != nullptr) closedir(dir);
    return names;
}

// Each saver, with the names of the files it writes for a given name.
struct Saver {
    // Serves as the trace label and, in some tests, as the name of the saver's own subfolder.
    const char* what;
    const char* leaf;
    // Differs from the given name for text, which puts each channel in a file of its own: a.txt
    // with three channels becomes a_0.txt, a_1.txt and a_2.txt.
    std::vector<const char*> written;
    // The path is passed as an argument to "%s" because the save functions take a format, and a
    // percent sign in a folder name would otherwise be read as a conversion.
    std::function<bool(const CKivImgBase&, const std::string&)> save;
};

const std::vector<Saver>& Savers() {
    static const std::vector<Saver> savers = {
        {"picture",
         "a.bmp",
         {"a.bmp"},
         [](const CKivImgBase& i, const std::string& p) { return i.SaveImage("%s", p.c_str()); }},
        {"binary",
         "a.bin",
         {"a.bin"},
         [](const CKivImgBase& i, const std::string& p) { return i.SaveBinary("%s", p.c_str()); }},
        {"raw",
         "a.raw",
         {"a.raw"},
         [](const CKivImgBase& i, const std::string& p) { return i.SaveRawFile("%s", p.c_str()); }},
        {"text",
         "a.txt",
         {"a_0.txt", "a_1.txt", "a_2.txt"},
         [](const CKivImgBase& i, const std::string& p) { return i.SaveToText("%s", p.c_str()); }},
    };
    return savers;
}

// The pixels alone take 200 * 100 * 3 = 60000 bytes, far more than the 4096 allowed by the size
// limit, so a limited save breaks off after it has begun writing.
CKivImgBase Picture() {
    CKivImgBase image(200, 100, 3, eIpl8u);
    files_test::FillBytes(image, 5);
    return image;
}

// Writes past the limit fail (EFBIG), as on a full disk; the signal is ignored meanwhile.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // By default this signal ends the process. It has to be ignored before the limit is
        // lowered, so that an oversized write returns an error to the saver instead.
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old;
        // Just the soft limit is lowered. A process without privileges may raise it again up to
        // the hard limit, which the destructor relies on.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit is lifted before the old handler returns, the reverse of the constructor, so
        // at no point is the limit in force with the signal deadly.
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
    }

private:
    rlimit old;
    void (*oldHandler)(int);
};

TEST(AtomicSave, AFailedSaveLeavesTheOldFileAndNothingBesideIt) {
    const CKivImgBase image = Picture();
    for (const Saver& s : Savers()) {
        SCOPED_TRACE(s.what);
        // Each saver works in its own subfolder, so the listings before and after hold its files
        // alone.
        const std::string folder = Folder() + "/" + s.what;
        mkdir(folder.c_str(), 0777);
        for (const char* leaf : s.written) files_test::WriteText(folder + "/" + leaf, "old");
        const std::set<std::string> before = Listing(folder);
        {
            // The limit applies to the whole process, hence the narrow block: the checks and the
            // second save must run without it.
            FileSizeLimit limit(4096);
            EXPECT_FALSE(s.save(image, folder + "/" + s.leaf));
        }
        // An equal listing shows that no temporary file stayed behind and that no target was
        // removed. For text this covers all three channel files.
        EXPECT_EQ(Listing(folder), before);
        for (const char* leaf : s.written) EXPECT_EQ(ReadText(folder + "/" + leaf), "old");
        // Without the limit the same save replaces them, and leaves nothing else.
        EXPECT_TRUE(s.save(image, folder + "/" + s.leaf));
        // The successful save must clean up as well: the new contents sit under the old names,
        // with no extra entry.
        EXPECT_EQ(Listing(folder), before);
        for (const char* leaf : s.written) EXPECT_NE(ReadText(folder + "/" + leaf), "old");
    }
}

TEST(AtomicSave, LinksAreFollowedAndPermissionsKept) {
    const CKivImgBase image = Picture();
    for (const Saver& s : Savers()) {
        SCOPED_TRACE(s.what);
        const std::string folder = Folder() + "/" + s.what;
        const std::string real = folder + "/real";
        mkdir(folder.c_str(), 0777);
        mkdir(real.c_str(), 0777);
        for (const char* leaf : s.written) {
            const std::string file = real + "/" + leaf;
            files_test::WriteText(file, "old");
            // 0640 differs from the 0644 that a new file gets under the common mask 022, so a
            // replacement that forgot to carry over the permissions would be seen.
            ASSERT_EQ(chmod(file.c_str(), 0640), 0);
            // A relative link, as the folder may move.
            ASSERT_EQ(symlink((std::string("real/") + leaf).c_str(), (folder + "/" + leaf).c_str()),
                      0);
        }
        ASSERT_TRUE(s.save(image, folder + "/" + s.leaf));
        for (const char* leaf : s.written) {
            struct stat st;
            // lstat looks at the link itself and shows that it was not replaced by a regular file;
            // the stat below looks at the file it leads to.
            ASSERT_EQ(lstat((folder + "/" + leaf).c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << leaf;
            ASSERT_EQ(stat((real + "/" + leaf).c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0640u) << leaf;
            EXPECT_NE(ReadText(real + "/" + leaf), "old");
        }
        // A temporary file left next to the real target would raise this count.
        EXPECT_EQ(Listing(real).size(), s.written.size());
    }
}

TEST(AtomicSave, NewFilesGetTheModeOfTheProcessMaskAndDanglingLinksTheirTarget) {
    const CKivImgBase image = Picture();
    const std::string folder = Folder();
    // The mask belongs to the whole process, so it is put back before the assertion, which may
    // leave the test. A new file asks for 0666, and 0666 without 027 is 0640.
    const mode_t mask = umask(027);
    const bool saved = image.SaveBinary("%s/new.bin", folder.c_str());
    umask(mask);
    ASSERT_TRUE(saved);
    struct stat st;
    ASSERT_EQ(stat((folder + "/new.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The target does not exist yet. The save has to create made.raw inside the folder and leave
    // the link in place.
    ASSERT_EQ(symlink("made.raw", (folder + "/dangling.raw").c_str()), 0);
    ASSERT_TRUE(image.SaveRawFile("%s/dangling.raw", folder.c_str()));
    ASSERT_EQ(lstat((folder + "/dangling.raw").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // A raw file is bare pixels with no header: 200 * 100 * 3 = 60000 bytes.
    EXPECT_EQ(files_test::ReadBytes(folder + "/made.raw").size(), 200u * 100 * 3);
}

TEST(AtomicSave, PipesAreWrittenDirectly) {
    const CKivImgBase image = Picture();
    const std::string pipe = Folder() + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::vector<unsigned char> received;
    // Opening a pipe for writing blocks until someone opens it for reading, so the reader needs
    // its own thread. The result is examined after the join, which also orders the access to the
    // shared vector.
    std::thread reader([&] { received = files_test::ReadBytes(pipe); });
    EXPECT_TRUE(image.SaveRawFile("%s", pipe.c_str()));
    reader.join();
    EXPECT_EQ(received.size(), 200u * 100 * 3);
    struct stat st;
    ASSERT_EQ(stat(pipe.c_str(), &st), 0);
    // Renaming a finished file over the path would have left a regular file here.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST(AtomicSave, DevicesReportTheirFailures) {
    const CKivImgBase image = Picture();
    const std::string folder = Folder();
    for (const Saver& s : Savers()) {
        SCOPED_TRACE(s.what);
        if (s.written.size() > 1) continue;  // text names are made from the given one
        // Reached through links that carry the extension the picture writer is chosen by.
        const std::string full = folder + "/full_" + s.leaf;
        const std::string null = folder + "/null_" + s.leaf;
        // Writes to /dev/full fail as on a full disk, while /dev/null accepts everything. The pair
        // shows that the failure comes from the device and not from the link.
        ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
        ASSERT_EQ(symlink("/dev/null", null.c_str()), 0);
        EXPECT_FALSE(s.save(image, full));
        EXPECT_TRUE(s.save(image, null));
        struct stat st;
        ASSERT_EQ(lstat(full.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // Three savers write a single file and make two links each, which gives 6; anything more would
    // be a leftover.
    EXPECT_EQ(Listing(folder).size(), 6u);
}

TEST(AtomicSave, ManyThreadsSavingOneFileLeaveOneCompleteFile) {
    // Each thread saves its own image to the same names and loads its own files back; the
    // names end up holding one thread's complete image each, and nothing else is left.
    const std::string folder = Folder();
    constexpr int kThreads = 8;
    // Both vectors get their full size before the threads start, so each thread writes to its own
    // element without a lock and nothing is reallocated under it.
    std::vector<std::vector<char>> pixels(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the thread runs.
        threads.emplace_back([&, t] {
            CKivImgBase image(40, 30, 1, eIpl8u);
            // Different seeds give each thread different pixels, so the shared file can later be
            // traced to one of them.
            files_test::FillBytes(image, 100 + t);
            pixels[t] = files_test::BufferBytes(image);
            const std::string own = folder + "/own" + std::to_string(t);
            for (int k = 0; k < 10; ++k) {
                CKivImgBase back(eIpl8u);
                failures[t] += !image.SaveBinary("%s/shared.bin", folder.c_str());
                failures[t] += !image.SaveRawFile("%s/shared.raw", folder.c_str());
                failures[t] += !image.SaveToText("%s/shared.txt", folder.c_str());
                failures[t] += !image.SaveBinary("%s.bin", own.c_str());
                // The private files are read back in each round while other threads save beside
                // them; a temporary name used by two saves at once could show up here as foreign
                // pixels.
                failures[t] += !back.LoadBinary("%s.bin", own.c_str());
                failures[t] += files_test::BufferBytes(back) != pixels[t];
                failures[t] += !image.SaveToText("%s.txt", own.c_str());
                failures[t] += !back.LoadFromText("%s.txt", own.c_str());
                failures[t] += back.GetXSize() != 40;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    CKivImgBase shared(eIpl8u);
    ASSERT_TRUE(shared.LoadBinary("%s/shared.bin", folder.c_str()));
    int matches = 0;
    for (int t = 0; t < kThreads; ++t) matches += files_test::BufferBytes(shared) == pixels[t];
    // No match would mean a file mixed from several saves. Which thread comes last is left to
    // chance, so any single match will do.
    EXPECT_EQ(matches, 1);
    ASSERT_TRUE(shared.LoadRawFile(40, 30, 1, "%s/shared.raw", folder.c_str()));
    EXPECT_EQ(files_test::ReadBytes(folder + "/shared.raw").size(), 1200u);
    // Three shared files and two per thread make 3 + 2 * 8 = 19 entries. One channel makes one
    // text file, so text counts once per name here.
    EXPECT_EQ(Listing(folder).size(), 3u + 2u * kThreads);
}

}  // namespace
