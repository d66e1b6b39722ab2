/*
 * Checks where a cleanup may write its backups. A backup folder, its parent or a link's target
 * that other users may write, or that another user owns, makes clean_orphaned_entries refuse
 * before it touches the database or the folder. The user's own folder under a sticky shared
 * parent, or reached through the user's own link, is used. Two further tests show that the
 * database copy is not written through a link put in its file's place, and that a file swapped
 * under the copy's name is noticed. The whole fixture is skipped on Windows.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "library_cleaner/cleaner.h"
#include "library_cleaner/private_files.h"
#include "library_cleaner/sqlite_database.h"
#include "support/failure_message.h"
#include "support/sqlite_fixture.h"

namespace {

using namespace library_cleaner;
using test_support::dump_tables;
using test_support::utf8;
namespace fs = std::filesystem;

// A user the tests are not: files they give away belong to another local user.
constexpr int kOtherUser = 65534;

// Gives `path` itself (not a link's target) to another user.
void give_away(const fs::path& path) {
#ifndef _WIN32
    // lchown changes the link itself rather than what it points to. On failure the assertion ends
    // only this helper.
    ASSERT_EQ(::lchown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
#else
    (void)path;
#endif
}

bool is_root() {
#ifndef _WIN32
    // Only an effective user id of 0 can give files to another user.
    return ::geteuid() == 0;
#else
    return false;
#endif
}

class BackupFolderTest : public ::testing::Test {
  public:
    void SetUp() override {
#ifdef _WIN32
        // Skipping in SetUp ends the test before its body runs.
        GTEST_SKIP() << "POSIX owners and modes; on Windows the per-user LOCALAPPDATA's access "
                        "rules keep other users out of the backup folder";
#endif
        test_support::make_library_database(file_);
    }

    // The exact refusal text, naming the backup folder and the level found unsafe.
    std::string unsafe(const fs::path& folder, const fs::path& level, const char* why) {
        return "The backup folder \"" + utf8(folder) + "\" is not safe: \"" + utf8(level) + "\" " +
               why;
    }

    test_support::TempDir dir_;
    // These paths are built from dir_, which is declared first and so is initialised before them.
    fs::path file_ = dir_ / "tracks.db";
    fs::path parent_ = dir_ / "parent";
    fs::path backups_ = parent_ / "backups";
};

constexpr const char* kOthersWrite = "may be written by other users.";
constexpr const char* kOtherOwner = "belongs to another user.";

// How a case prepares the folders, and the level the refusal names.
struct Refusal {
    const char* what;
    std::function<void(BackupFolderTest&)> prepare;
    // 0 the backup folder, 1 its parent, -1 the folder "open" that a link leads to.
    int level;
    const char* why;
};

// The cleanup must stop before writing or deleting anything.
void expect_refused(BackupFolderTest& t, const std::vector<Refusal>& cases) {
    // One dump serves every case, since no refused cleanup may change a table.
    const std::string before = dump_tables(t.file_);
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with none of the folders it may create, so no case inherits another's
        // modes or links.
        fs::remove_all(t.parent_);
        fs::remove_all(t.dir_ / "open");
        fs::remove_all(t.dir_ / "mine");
        c.prepare(t);
        const fs::path level = c.level == 0   ? t.backups_
                               : c.level == 1 ? t.parent_
                                              : t.dir_ / "open";
        SQLiteDatabase database(t.file_, false);
        DatabaseScope scope(database);
        // The thrown message must name this case's level and reason.
        EXPECT_EQ(
            test_support::failure_message([&] { clean_orphaned_entries(database, t.backups_); }),
            t.unsafe(t.backups_, level, c.why));
        // The connection is closed before the file is dumped again.
        database.close();
        EXPECT_EQ(dump_tables(t.file_), before);
        // In the link case the files would land in the link's target. A folder there may exist
        // because prepare made it, but it must stay empty.
        const fs::path written = c.level == -1 ? t.dir_ / "open" : t.backups_;
        EXPECT_TRUE(!fs::exists(written) || fs::is_empty(written));
    }
}

TEST_F(BackupFolderTest, AFolderOthersMayWriteIsRefusedAtEveryLevel) {
    expect_refused(
        *this, {
                   {"the folder open to all",
                    [](BackupFolderTest& t) {
                        fs::create_directories(t.backups_);
                        fs::permissions(t.backups_, fs::perms::all);
                    },
                    0, kOthersWrite},
                   {"the folder open to its group",
                    [](BackupFolderTest& t) {
                        fs::create_directories(t.backups_);
                        fs::permissions(t.backups_, fs::perms::owner_all | fs::perms::group_all);
                    },
                    0, kOthersWrite},
                   {"the folder open to all, sticky",
                    [](BackupFolderTest& t) {
                        fs::create_directories(t.backups_);
                        // The sticky bit does not make the backup folder itself acceptable, unlike
                        // the sticky parent that the last test accepts.
                        fs::permissions(t.backups_, fs::perms::all | fs::perms::sticky_bit);
                    },
                    0, kOthersWrite},
                   {"a parent open to all",
                    [](BackupFolderTest& t) {
                        fs::create_directories(t.parent_);
                        fs::permissions(t.parent_, fs::perms::all);
                    },
                    1, kOthersWrite},
                   {"the folder a link to a folder open to all",
                    [](BackupFolderTest& t) {
                        fs::create_directories(t.dir_ / "open");
                        fs::permissions(t.dir_ / "open", fs::perms::all);
                        fs::create_directories(t.parent_);
                        // The refusal names the link's target, since that is the folder that is
                        // open to all.
                        fs::create_directory_symlink(t.dir_ / "open", t.backups_);
                    },
                    -1, kOthersWrite},
               });
}

TEST_F(BackupFolderTest, AFolderAnotherUserOwnsIsRefusedAtEveryLevel) {
    if (!is_root()) GTEST_SKIP() << "only root can make files of another user";
    expect_refused(*this, {
                              {"the folder of another user",
                               [](BackupFolderTest& t) {
                                   fs::create_directories(t.backups_);
                                   // Mode owner_all alone would pass, so only the owner makes this
                                   // folder refused.
                                   fs::permissions(t.backups_, fs::perms::owner_all);
                                   give_away(t.backups_);
                               },
                               0, kOtherOwner},
                              {"a parent of another user",
                               [](BackupFolderTest& t) {
                                   fs::create_directories(t.parent_);
                                   give_away(t.parent_);
                               },
                               1, kOtherOwner},
                              {"the folder a link of another user",
                               [](BackupFolderTest& t) {
                                   fs::create_directories(t.dir_ / "mine");
                                   fs::create_directories(t.parent_);
                                   fs::create_directory_symlink(t.dir_ / "mine", t.backups_);
                                   // Only the link itself is given away, and its target stays the
                                   // tester's; the refusal names the backup folder.
                                   give_away(t.backups_);
                               },
                               0, kOtherOwner},
                          });
}

TEST_F(BackupFolderTest, AFolderOfTheUsersOwnUnderASharedStickyFolderOrThroughItsOwnLinkIsUsed) {
    // As under /tmp: others may add entries above, but never move or remove the user's own.
    fs::create_directories(parent_);
    fs::permissions(parent_, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(dir_ / "mine");
    fs::permissions(dir_ / "mine", fs::perms::owner_all);
    fs::create_directory_symlink(dir_ / "mine", dir_ / "link");
    // One run goes straight to the folder under the sticky parent, the other through the link.
    for (const fs::path& folder : {backups_, dir_ / "link" / "backups"}) {
        SCOPED_TRACE(folder);
        // A fresh copy each time gives every run the same three orphans to delete.
        fs::copy_file(file_, dir_ / "run.db", fs::copy_options::overwrite_existing);
        SQLiteDatabase database(dir_ / "run.db", false);
        DatabaseScope scope(database);
        const CleanupResult result = clean_orphaned_entries(database, folder);
        EXPECT_EQ(result.deleted, 3);
        EXPECT_EQ(result.backup_files.size(), 4u);
        for (const fs::path& file : result.backup_files) EXPECT_TRUE(fs::is_regular_file(file));
    }
    // The folder the cleanup created is open to its owner alone.
    EXPECT_EQ(fs::status(backups_).permissions(), fs::perms::owner_all);
}

// Another user who could write the folder would swap the copy's name for a link between its
// creation and the engine's open: the copy then would overwrite another of the user's databases.
TEST_F(BackupFolderTest, TheCopyNeverFollowsALinkPutInPlaceOfItsFile) {
    fs::create_directories(backups_);
    test_support::run_sql(dir_ / "other.db",
                          "CREATE TABLE precious (x); INSERT INTO precious "
                          "VALUES ('kept');");
    const std::string other = dump_tables(dir_ / "other.db");
    const fs::path copy = backups_ / "copy.db";
    // The name the copy will use already leads to another database.
    fs::create_symlink(dir_ / "other.db", copy);
    SQLiteDatabase database(file_, false);
    DatabaseScope scope(database);
    // The copy fails instead of writing through the link.
    EXPECT_THROW(database.backup_to(copy), EngineError);
    EXPECT_EQ(dump_tables(dir_ / "other.db"), other);
    EXPECT_TRUE(fs::is_symlink(copy));
}

// The copy's file is held open through the copy: a link or another file put under its name
// meanwhile stops the cleanup before anything is deleted.
TEST_F(BackupFolderTest, AFileSwappedUnderTheCopysNameIsNoticed) {
    const fs::path copy = dir_ / "copy.db";
    const NewFile created = create_new_file(copy);
    EXPECT_NO_THROW(expect_same_file(created.get(), copy));
    // Replacing the name with a link to the library database must be noticed.
    fs::remove(copy);
    fs::create_symlink(file_, copy);
    EXPECT_THROW(expect_same_file(created.get(), copy), fs::filesystem_error);
    // A plain regular file under the same name is noticed as well.
    fs::remove(copy);
    test_support::write_file(copy, "another");
    EXPECT_THROW(expect_same_file(created.get(), copy), fs::filesystem_error);
}

}  // namespace
