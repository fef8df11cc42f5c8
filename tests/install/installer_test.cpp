// The installer's decisions over a fake platform: what counts as installed, which question, the
// elevated copy and its fallback, the copy over a target in use, and choosing the screen saver.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "common/text.h"
#include "install/installer.h"
#include "test_program.h"

namespace {

// The paths are spelled exactly as the fake stores them. Its maps compare strings with case and do
// no folding, so a path in another spelling is found only when a test lists it in spellings.
const std::u16string downloaded = u"C:\\Users\\u\\Downloads\\OrvessaNight.scr";
const std::u16string system_copy = u"C:\\Windows\\System32\\OrvessaNight.scr";
const std::u16string user_folder = u"C:\\Users\\u\\AppData\\Local\\Programs\\OrvessaNight";
// The earlier per-user folder differs from the current one only by the space in its name. An
// install has to recognise a copy in either folder, so the tests keep both apart by these
// constants.
const std::u16string old_user_folder = u"C:\\Users\\u\\AppData\\Local\\Programs\\Orvessa Night";
const std::u16string old_user_copy = old_user_folder + u"\\OrvessaNight.scr";
const std::u16string user_copy = user_folder + u"\\OrvessaNight.scr";
// The fake keeps an alternate stream as its own entry in files, under the file's path plus this
// suffix. A test adds such an entry to mark a download and then looks for it beside the installed
// copy.
const std::u16string zone = u":Zone.Identifier";
// Yes comes from the product's header as ask_answer_yes. These are the other answers a test can
// feed to a question, plus the value the fake gives for a plain message.
constexpr int answer_no = 7, answer_cancel = 2, answer_ok = 1;
// The tests compare whole texts, so a change of wording in the installer has to be made here too.
// The two questions also serve as a probe: which one was asked shows whether the installer
// believed that some copy was present.
const std::string install_question =
    "Use Orvessa Night as your screen saver?\n\nWindows will ask for permission to add it to the screen saver list. "
    "Choose No to just watch it now.";
const std::string update_question =
    "Update Orvessa Night to this version?\n\nWindows will ask for permission. Choose No to just watch it now.";

// The label makes the bytes of these builds differ, so comparing contents tells which build ended
// up at a path. The fake starts with new_build at the download path and its digest as the loaded
// one, so an untouched world passes the check of the program's own file.
const std::string new_build = test_program::build("new build");
const std::string older_build = test_program::build("older build");
const std::string newer_build = test_program::build("newer build");
const std::string oldest_build = test_program::build("oldest build");
const std::string running_build = test_program::build("running build");

std::string utf8(std::u16string_view text) { return utf16_to_utf8(text); }

// A value with reg_sz false stands for any other registry type. Reading it gives nothing while
// desktop_value_exists still says it is there, which lets a test tell an unreadable choice from no
// choice.
struct DesktopValue {
    bool reg_sz = true;
    std::u16string data;  // as stored, NUL included when the writer added one
};

// Thrown by the fake at the step where a test stops the run, as a crash or a power cut would.
struct Crash {};

// A small Windows: files and folders by their final path, other spellings of them, the desktop
// registry values, and a record of every call that changes something. Every call that changes
// something is a step; a test can stop the run at any step.
class FakePlatform final : public InstallPlatform {
public:
    std::map<std::u16string, std::u16string> environment = {{u"SystemRoot", u"C:\\Windows"},
                                                             {u"LOCALAPPDATA", u"C:\\Users\\u\\AppData\\Local"}};
    std::optional<std::u16string> local = u"C:\\Users\\u\\AppData\\Local";
    std::optional<std::u16string> system = u"C:\\Windows\\System32";
    // The path the process was started from. It is kept apart from mapped because a rename during
    // the run leaves this one as it was.
    std::optional<std::u16string> running = downloaded;
    // move_file does not touch this member. A test in which the image's name follows a rename sets
    // it itself, as swap_download_followed does; otherwise it goes on naming the old path.
    std::optional<std::u16string> mapped = downloaded;  // follows a rename, as Windows does
    std::optional<ProgramDigest> loaded = test_program::digest_of(new_build);  // the running build's slot
    // Four 16-bit parts, highest first, so this value is 1.0.0.0. The question for a downgrade
    // depends on it, and start_from leaves it alone, so a test about versions sets it beside the
    // bytes.
    uint64_t version = 0x0001000000000000;
    // Numbers are given on first use and then belong to the file, not to its name. Move a file
    // from A to B and B has A's number; put a new file at A and it gets the next one. This is what
    // lets the tests tell the genuine program from a copy at the same path.
    std::map<std::u16string, uint64_t> ids;  // file indexes, moved with their file
    uint64_t next_id = 1;
    // Keyed by handle, so one file can be held several times, for example by the first process and
    // by the worker running on the same fake. Letting one handle go leaves the others in force.
    std::map<int, std::u16string> held;  // open without write or delete sharing
    int holds = 0;
    bool session_lock_busy = false, machine_lock_busy = false;
    // locks notes each attempt, including one that is refused because the lock is busy. The order
    // of events matters to the test that wants the registry flushed before a copy is deleted.
    std::vector<std::string> locks, events;  // events: registry writes and flushes, deletions, in order
    std::function<void(FakePlatform&)> during_question;
    std::function<void(FakePlatform&)> after_write;  // a disk that holds other bytes than it was given
    std::map<std::u16string, std::string> files;
    // The drive roots are listed because parent of C:\Windows is C:, and write_file refuses a
    // target whose parent folder is unknown. The per-user program folders are absent on purpose:
    // an install has to create them.
    std::set<std::u16string> folders = {u"C:", u"C:\\Windows", u"C:\\Windows\\System32", u"C:\\Users",
                                        u"C:\\Users\\u", u"C:\\Users\\u\\Downloads", u"C:\\Users\\u\\AppData",
                                        u"C:\\Users\\u\\AppData\\Local", u"D:", u"D:\\Savers"};
    std::map<std::u16string, std::u16string> spellings;  // another path -> the final path it resolves to
    std::set<std::u16string> in_use;                     // neither replaced nor deleted; renaming works
    // Such a file still has an identity and a final path; only hold_file and read_file fail on it.
    // That separates a file that is missing from one that exists but cannot be opened for its
    // bytes.
    std::set<std::u16string> unreadable;
    std::optional<std::size_t> disk_space;  // a write fails once the file would grow past it
    // Attempts count from the first move_file call on this fake, whether it succeeds or not. In a
    // replacement the usual numbers are 1 for the rename over the target, 2 for moving the target
    // aside, 3 for the second rename and 4 for the move back.
    std::set<int> failing_moves;            // attempts (from 1) that fail whatever the names
    std::set<std::u16string> failing_writes;
    bool restart_marks_refused = false;
    bool settings_page_fails = false;
    int crash_at = 0;  // the step (from 1) at which the run stops; 0 for none
    std::map<std::u16string, DesktopValue> desktop;
    // By default the elevated copy does not start. A test that answers Yes and sets no worker
    // therefore goes down the per-user fallback.
    std::function<ElevatedRun(FakePlatform&)> worker = [](FakePlatform&) { return ElevatedRun{}; };
    // Used up by questions only; a message in another style takes none. Once the list has run out
    // the answer is No, so a test that forgets to supply Yes installs nothing.
    std::vector<int> answers;  // for the questions, in order; errors are answered OK
    // Worker and first process share this one fake, so a test raises the flag just around the
    // worker's run. Reads outside that span are not recorded.
    bool elevated_now = false;          // the elevated worker runs (on this same fake)
    std::vector<std::string> worker_reads;  // what it read, and from where
    // Entries have the form of a kind, a space and the path, such as "open
    // C:\Windows\System32\OrvessaNight.scr". Tests match on the beginning of the text, so a new
    // kind of read needs its own word here to be noticed.
    void note_read(std::string what, std::u16string_view path = u"") {
        if (elevated_now) worker_reads.push_back(what + " " + utf8(path));
    }

    std::vector<std::pair<std::u16string, uint32_t>> asked;
    std::vector<std::pair<std::u16string, std::u16string>> moves, elevated, opened;
    std::vector<std::u16string> writes, deleted, delayed, created, written, removed_folders;
    std::vector<std::string> logged;
    std::vector<std::size_t> read_buffers;
    int move_attempts = 0, spi_calls = 0, steps = 0;

    // The world starts with a single file, the download, and nothing installed. Its bytes agree
    // with loaded, which the check of the program's own file needs.
    FakePlatform() { files[downloaded] = new_build; }

    // Most calls step before they act, so stopping there means the change did not happen;
    // write_file steps after it has stored bytes. Steps count from 1, so crash_at 0 matches none,
    // and a test may set it back to 0 to run the next install on the same fake.
    void step() {
        if (++steps == crash_at) throw Crash{};
    }
    // One lookup, without chains and without folding case. A path that is not listed is taken to
    // be its own final path.
    std::u16string resolve(std::u16string_view path) const {
        const auto other = spellings.find(std::u16string(path));
        return other == spellings.end() ? std::u16string(path) : other->second;
    }
    // The folder part before the last backslash, or an empty string when there is none, which is
    // what ends the upward walk in create_folders. A stream's name has no further backslash, so
    // its parent is the folder of its file.
    static std::u16string parent(std::u16string_view path) {
        const auto slash = path.rfind(u'\\');
        return std::u16string(slash == std::u16string_view::npos ? u"" : path.substr(0, slash));
    }

    std::optional<std::u16string> environment_variable(std::u16string_view name) override {
        note_read("environment", name);
        const auto found = environment.find(std::u16string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
    }
    std::optional<std::u16string> local_app_data() override {
        note_read("local app data");
        return local;
    }
    // The system folder, the start path and the image's name are not recorded by note_read. They
    // come from the system rather than from the user's settings, so the test of the worker's reads
    // does not object to them.
    std::optional<std::u16string> system_folder() override { return system; }
    std::optional<std::u16string> running_file() override { return running; }
    std::optional<std::u16string> mapped_image_name() override { return mapped; }
    // Numbers an entry when it is first asked about. Callers check that the file exists first,
    // because asking about an absent path would reserve a number for it.
    uint64_t id_of(const std::u16string& entry) {
        if (!ids.count(entry)) ids[entry] = next_id++;
        return ids[entry];
    }
    bool is_held(const std::u16string& entry) const {
        for (const auto& [token, path] : held) {
            if (path == entry) return true;
        }
        return false;
    }
    // As FileIdInfo gives it: the volume and a 128-bit ID, here the file's number in its high half.
    FileIdentity identity_of(const std::u16string& entry) {
        FileIdentity identity{0x0007000700070007, {}};
        const uint64_t id = id_of(entry);
        // Spreads the number over bytes 8 to 15, lowest byte first, and leaves bytes 0 to 7 zero.
        // Number 258 gives 2 in byte 8 and 1 in byte 9, so code that compared only the first half
        // of the ID would take all files for the same one.
        for (unsigned i = 0; i < 8; i++) identity.id[8 + i] = uint8_t(id >> (8 * i));
        return identity;
    }
    std::optional<FileIdentity> file_identity(std::u16string_view path) override {
        note_read("open", path);
        const std::u16string entry = resolve(path);
        if (!files.count(entry)) return std::nullopt;
        return identity_of(entry);
    }
    std::optional<HeldFile> hold_file(std::u16string_view path) override {
        note_read("open", path);
        const std::u16string entry = resolve(path);
        if (!files.count(entry) || unreadable.count(entry)) return std::nullopt;
        ++holds;
        held[holds] = entry;
        return HeldFile{holds, identity_of(entry), entry, files[entry]};
    }
    // Erases by handle, not by path, so another holder of the same file keeps its protection.
    void let_go(const HeldFile& file) override { held.erase(file.handle); }
    std::optional<ProgramDigest> loaded_digest() override { return loaded; }
    uint64_t program_version() override { return version; }
    uint32_t process_id() override { return 4242; }
    // Another program replaces the file at `path` with `bytes`: a new file there.
    void replace_file(const std::u16string& path, const std::string& bytes) {
        // Acts directly on the maps: it is no step and pays no heed to held or in_use. The new
        // number is the point, since a file with the very same bytes must still count as another
        // file.
        files[path] = bytes;
        ids[path] = next_id++;
    }
    // The process runs another build, from its file at the start path.
    void start_from(const std::string& bytes) {
        // The digest changes together with the bytes, or the next install would refuse its own
        // file as a different one. The start path must be set; mapped is left alone and has to
        // name that path already.
        replace_file(*running, bytes);
        loaded = test_program::digest_of(bytes);
    }

    std::optional<std::u16string> final_path(std::u16string_view path) override {
        note_read("open", path);
        const std::u16string entry = resolve(path);
        if (!files.count(entry) && !folders.count(entry)) return std::nullopt;
        // The prefix is the form in which Windows reports a final path. Files and folders both
        // resolve and anything else gives nothing, which is why same_file is false for a path that
        // does not exist, even compared with itself.
        return u"\\\\?\\" + entry;
    }
    bool is_regular_file(std::u16string_view path) override {
        note_read("open", path);
        // A folder at the path is not a file, so a folder standing where a copy should be counts
        // as no copy.
        return files.count(resolve(path)) > 0;
    }
    std::optional<std::string> read_file(std::u16string_view path) override {
        note_read("open", path);
        const std::u16string entry = resolve(path);
        if (unreadable.count(entry) || !files.count(entry)) return std::nullopt;
        return files[entry];
    }
    // The folder is compared as written, without resolving other spellings, and the names come
    // back without their folder. The installer finds leftovers of earlier runs by this prefix, so
    // for OrvessaNight.scr.old- a neighbour called Other.scr.old-1 is not returned.
    std::vector<std::u16string> files_starting_with(std::u16string_view folder, std::u16string_view prefix) override {
        note_read("list", folder);
        std::vector<std::u16string> names;
        for (const auto& [path, content] : files) {
            if (parent(path) != folder) continue;
            const std::u16string name = path.substr(folder.size() + 1);
            if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
        }
        return names;
    }
    void create_folders(std::u16string_view path) override {
        step();
        created.emplace_back(path);
        // Adds the folder and each parent up to the drive. For C:\A\B it inserts C:\A\B, C:\A and
        // C:, and then the parent is empty and the loop ends. Folders already there stay as they
        // are, so the call may be repeated.
        for (std::u16string folder(path); !folder.empty(); folder = parent(folder)) folders.insert(folder);
    }
    bool write_file(std::u16string_view path, std::string_view bytes) override {
        const std::u16string target = resolve(path);
        writes.push_back(target);
        // Looks one step ahead: if the step at the end of this write is the one that stops the
        // run, only half the bytes may be stored. It has to be worked out before step() moves the
        // counter.
        const bool crashing = steps + 1 == crash_at;
        // A missing parent folder, a folder at the target, a running file or a held one refuses
        // the write before a byte changes. The refusal still counts as a step, so the numbering of
        // steps covers it.
        if (!folders.count(parent(target)) || folders.count(target) || in_use.count(target) || is_held(target)) {
            step();
            return false;
        }
        // An existing file keeps its identity when it is overwritten; a file created here gets a
        // fresh number, even if an earlier file of that name was deleted.
        if (!files.count(target)) ids[target] = next_id++;
        // Emptied first, then written: a crash or a full disk leaves part of the bytes.
        const std::size_t room = disk_space.value_or(bytes.size());
        // With disk_space 4 the first four bytes are stored and the call returns false; with 0 an
        // empty file remains. On a crash half the bytes remain. In these cases a damaged file
        // really lies there, so the installer has to clean it up or the next run must.
        files[target] = std::string(bytes.substr(0, crashing ? bytes.size() / 2 : std::min(room, bytes.size())));
        if (after_write) after_write(*this);
        step();
        return room >= bytes.size();
    }
    // Replaces an existing target, as the installer's rename into place needs. A source in use can
    // be moved but a target in use cannot be replaced, which is why a running copy is first moved
    // aside. Moves are recorded before the outcome is known, so refused ones are in the list too.
    bool move_file(std::u16string_view from, std::u16string_view to) override {
        step();
        moves.emplace_back(from, to);
        const std::u16string source = resolve(from), target = resolve(to);
        // The counter is raised in the first operand so that it advances on every call that gets
        // this far, whichever condition then refuses the move.
        if (failing_moves.count(++move_attempts) || !files.count(source) || in_use.count(target) ||
            folders.count(target) || is_held(source) || is_held(target)) {
            return false;
        }
        files[target] = files[source];
        files.erase(source);
        // The identity travels with the file. Dropping the old entry matters as well: a file
        // created later at the source path must not inherit the number.
        ids[target] = id_of(source);
        ids.erase(source);
        // Streams go with their file; a replaced file loses its own.
        files.erase(target + zone);
        if (files.count(source + zone)) {
            files[target + zone] = files[source + zone];
            files.erase(source + zone);
        }
        // A running program stays running under its new name. After the old copy has been moved
        // aside, deleting it still fails, and that leads the installer to mark it for removal at
        // restart.
        if (in_use.erase(source)) in_use.insert(target);
        return true;
    }
    // The path is noted before the outcome is known, so deleted and events also hold attempts on
    // files that were absent, in use or held. Tests that need the result look in files.
    bool delete_file(std::u16string_view path) override {
        step();
        deleted.emplace_back(path);
        events.push_back("delete " + utf8(path));
        const std::u16string entry = resolve(path);
        if (in_use.count(entry) || is_held(entry) || !files.erase(entry)) return false;
        files.erase(entry + zone);  // a file goes with its streams
        return true;
    }
    // Leaves a folder that still holds a file or a subfolder alone and reports nothing. The
    // installer may thus ask for the removal without checking first, and the user's own files in
    // that folder survive.
    void remove_folder(std::u16string_view path) override {
        step();
        removed_folders.emplace_back(path);
        for (const auto& [file, content] : files) {
            if (parent(file) == path) return;
        }
        for (const auto& folder : folders) {
            if (parent(folder) == path) return;
        }
        folders.erase(std::u16string(path));
    }
    bool delete_at_restart(std::u16string_view path) override {
        step();
        if (restart_marks_refused) return false;
        // Recorded only once accepted, so delayed lists what will be removed at restart and not
        // what was tried.
        delayed.emplace_back(path);
        return true;
    }

    // As RegGetValueW with RRF_RT_REG_SZ: the type must match and the text with its NUL must fit.
    std::optional<std::u16string> read_desktop_value(std::u16string_view name, std::size_t units) override {
        note_read("registry", name);
        read_buffers.push_back(units);
        const auto found = desktop.find(std::u16string(name));
        if (found == desktop.end() || !found->second.reg_sz) return std::nullopt;
        std::u16string text = found->second.data;
        // The NUL is counted in the size even when the writer stored none. With room for 1,024
        // units, 1,023 units of text fit exactly, while 1,024 become 1,025 and the value is not
        // returned at all rather than cut short.
        if (text.empty() || text.back() != u'\0') text += u'\0';
        if (text.size() > units) return std::nullopt;
        return text;
    }
    bool desktop_value_exists(std::u16string_view name) override {
        note_read("registry", name);
        // Says yes for any type and any length. Together with an empty result from
        // read_desktop_value this means that something is chosen but cannot be read.
        return desktop.count(std::u16string(name)) > 0;
    }
    void flush_desktop_values() override {
        step();
        events.push_back("flush");
    }
    bool take_install_lock(bool machine_wide) override {
        locks.push_back(machine_wide ? "machine" : "session");
        // The two locks are independent: the first process takes the session one, the worker the
        // machine-wide one. With a single shared lock the worker would be shut out by the process
        // that started it.
        return !(machine_wide ? machine_lock_busy : session_lock_busy);
    }
    bool write_desktop_value(std::u16string_view name, std::u16string_view data) override {
        step();
        // Noted before failing_writes is consulted, so written shows which values the installer
        // tried and in what order. A refused write leaves the stored value as it was.
        written.emplace_back(name);
        events.push_back("write " + utf8(name));
        if (failing_writes.count(std::u16string(name))) return false;
        desktop[std::u16string(name)] = {true, std::u16string(data)};
        return true;
    }
    void set_screen_saver_active() override { ++spi_calls; }
    // Not a step, and the worker runs to its end before the call returns, as if the first process
    // waited for the elevated one. The worker acts on this same fake, so its files are visible to
    // the caller afterwards.
    ElevatedRun run_elevated(std::u16string_view file, std::u16string_view parameters) override {
        elevated.emplace_back(file, parameters);
        return worker(*this);
    }
    bool shell_open(std::u16string_view file, std::u16string_view parameters) override {
        opened.emplace_back(file, parameters);
        return !settings_page_fails;
    }
    int ask(std::u16string_view text, uint32_t style) override {
        asked.emplace_back(text, style);
        // Messages that are not questions are answered at once. They neither run during_question
        // nor take an entry from answers.
        if (style != ask_question_style) return answer_ok;
        if (during_question) during_question(*this);
        // The current question is already in asked, so the count starts at 1 and the index is the
        // count less one. The first question takes answers[0]; with one answer supplied, a second
        // question finds 2 greater than 1 and is answered No.
        const std::size_t questions = std::count_if(asked.begin(), asked.end(),
                                                    [](const auto& a) { return a.second == ask_question_style; });
        return questions <= answers.size() ? answers[questions - 1] : answer_no;
    }
    void log(std::string_view text) override { logged.emplace_back(text); }

    // The raw stored data, with its NUL and whatever the type, so a test can see exactly what was
    // written. read_desktop_value gives the installer's view instead.
    std::optional<std::u16string> desktop_data(std::u16string_view name) const {
        const auto found = desktop.find(std::u16string(name));
        if (found == desktop.end()) return std::nullopt;
        return found->second.data;
    }
    // The names in a folder that are not the target itself nor its streams: what an install left.
    std::vector<std::string> leftovers_beside(std::u16string_view target) const {
        std::vector<std::string> names;
        for (const auto& [path, content] : files) {
            // Indexing one past the target's length is in range, because a path that begins with
            // the target and is not equal to it must be longer. For OrvessaNight.scr, the entry
            // OrvessaNight.scr.old-4242 is reported and OrvessaNight.scr:Zone.Identifier is
            // skipped.
            if (parent(path) == parent(target) && path != target && path.compare(0, target.size(), target) == 0 &&
                path[target.size()] != u':') {
                names.push_back(utf8(path.substr(parent(target).size() + 1)));
            }
        }
        return names;
    }
};

const std::u16string moved_download = u"C:\\Users\\u\\Downloads\\moved.scr";
const std::string crafted = test_program::build("crafted");

// Another program, while the question is up, renames the download and puts a crafted copy at
// its old name; the name of the loaded image still says the old one (as Wine's does).
void swap_download(FakePlatform& p) {
    // Goes through move_file so that the genuine file takes its identity along, while replace_file
    // gives the crafted one a new number at the old name.
    ASSERT_TRUE(p.move_file(downloaded, moved_download));
    // Takes the other program's rename out of the record, so moves holds only the installer's own.
    // The attempt and the step are still counted, which matters to a test that also sets
    // failing_moves or crash_at.
    p.moves.pop_back();
    p.replace_file(downloaded, crafted);
}

// The same, where the name of the loaded image follows the rename (as Windows's does).
void swap_download_followed(FakePlatform& p) {
    swap_download(p);
    // The image's name now leads to the genuine file, so the installer can find and hold it at its
    // new place.
    p.mapped = moved_download;
}

// The elevated copy as it behaves when it works: the running file lands at the system target.
ElevatedRun worker_installs(FakePlatform& platform) {
    // Needs a file to be held at that moment: it copies the bytes of the first one, as the
    // elevated copy starts from the file that the first process holds. It writes into files
    // directly, without a step and without an entry in writes, so whatever stands in writes was
    // done by the first process.
    platform.files[system_copy] = platform.files[platform.held.begin()->second];
    return {true, 0u};
}

// Runs the product's worker on the fake and gives its result as the number the elevated process
// would exit with; 0 is success.
int worker_code(FakePlatform& platform) { return int(install_system_worker(platform)); }

// install_file from the program's own file, held as the product holds it.
bool install_copy(FakePlatform& platform, std::u16string_view target) {
    const ProgramFile program = hold_program_file(platform, image_identity(platform));
    return program.file && install_file(platform, *program.file, target);
}

std::u16string with_nul(std::u16string_view text) { return std::u16string(text) + u'\0'; }

// Looks at the records of attempts rather than at the final state, so a write or delete that was
// tried and refused also fails the test.
void expect_nothing_changed(const FakePlatform& platform) {
    EXPECT_TRUE(platform.writes.empty());
    EXPECT_TRUE(platform.moves.empty());
    EXPECT_TRUE(platform.deleted.empty());
    EXPECT_TRUE(platform.elevated.empty());
    EXPECT_TRUE(platform.opened.empty());
    EXPECT_TRUE(platform.written.empty());
    EXPECT_EQ(platform.spi_calls, 0);
}

// The one description of a completed choice: both values stored with their NUL, the setting
// applied once and the settings page opened once. The installed path is passed in because it may
// be the system copy or the per-user one.
void expect_chosen(const FakePlatform& platform, std::u16string_view installed) {
    EXPECT_EQ(utf8(platform.desktop_data(u"SCRNSAVE.EXE").value_or(u"(none)")), utf8(with_nul(installed)));
    // The length 2 takes in the literal's own terminator, giving the digit and a NUL. Built
    // without a length, the expected string would lack the NUL and not match.
    EXPECT_EQ(platform.desktop_data(u"ScreenSaveActive"), std::u16string(u"1", 2));
    EXPECT_EQ(platform.spi_calls, 1);
    // An assertion that ends this helper, since the next lines read the first entry and there may
    // be none.
    ASSERT_EQ(platform.opened.size(), 1u);
    EXPECT_EQ(utf8(platform.opened[0].first), "C:\\Windows\\System32\\control.exe");
    EXPECT_EQ(platform.opened[0].second, u"desk.cpl,,@screensaver");
}

TEST(InstallTargets, ComeFromTheSystemFolderAndTheKnownLocalAppDataFolder) {
    struct Case {
        const char* name;
        std::optional<std::u16string> system_folder, local_app_data;
        std::u16string system;
        std::optional<std::u16string> user;
    };
    const Case cases[] = {
        {"both known", u"D:\\Win\\System32", u"E:\\Local", u"D:\\Win\\System32\\OrvessaNight.scr",
         u"E:\\Local\\Programs\\OrvessaNight\\OrvessaNight.scr"},
        {"trailing backslashes", u"D:\\Win\\System32\\", u"E:\\Local\\", u"D:\\Win\\System32\\OrvessaNight.scr",
         u"E:\\Local\\Programs\\OrvessaNight\\OrvessaNight.scr"},
        {"a network folder", u"\\\\host\\win", u"\\\\host\\local", u"\\\\host\\win\\OrvessaNight.scr",
         u"\\\\host\\local\\Programs\\OrvessaNight\\OrvessaNight.scr"},
        {"neither known: no per-user copy, never below the temporary folder", std::nullopt, std::nullopt, system_copy,
         std::nullopt},
        {"an empty folder", u"C:\\Windows\\System32", u"", system_copy, std::nullopt},
        {"a relative folder", u"C:\\Windows\\System32", u"Local", system_copy, std::nullopt},
        {"a system folder that is no full path", u"System32", u"E:\\Local", system_copy,
         u"E:\\Local\\Programs\\OrvessaNight\\OrvessaNight.scr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        // The environment plays no part in where a copy is installed.
        platform.environment = {{u"LOCALAPPDATA", u"F:\\FromTheEnvironment"}};
        platform.system = c.system_folder;
        platform.local = c.local_app_data;
        EXPECT_EQ(utf8(system_target(platform)), utf8(c.system));
        EXPECT_EQ(utf8(user_target(platform).value_or(u"(none)")), utf8(c.user.value_or(u"(none)")));
    }
    FakePlatform platform;
    EXPECT_EQ(utf8(old_user_target(platform).value_or(u"")), utf8(old_user_copy));
    // The suffix is the process ID, which the fake gives as 4242. Each process therefore works
    // under names of its own, and a later install finds leftovers by the part before the number.
    EXPECT_EQ(utf8(old_copy_name(system_copy, 4242)), "C:\\Windows\\System32\\OrvessaNight.scr.old-4242");
    EXPECT_EQ(utf8(new_copy_name(system_copy, 4242)), "C:\\Windows\\System32\\OrvessaNight.scr.new-4242");
}

// The default worker does not start, so the fallback is tried, and without a known folder there is
// no per-user target. The run ends with the error as its second message instead of writing to some
// other place.
TEST(OfferInstall, WithoutAKnownLocalAppDataFolderAFailedElevationInstallsNothing) {
    FakePlatform platform;
    platform.local.reset();
    platform.answers = {ask_answer_yes};
    EXPECT_EQ(offer_install(platform), InstallOffer::Done);
    EXPECT_EQ(platform.elevated.size(), 1u);
    EXPECT_TRUE(platform.writes.empty());
    EXPECT_EQ(utf8(platform.asked.at(1).first), "Orvessa Night could not be installed.");
}

TEST(InstallTargets, SystemRootChangesNothing) {
    // An empty, a relative and a misleading root are tried. In each case the worker still writes
    // to the system folder that the platform reports, because the variable belongs to the user's
    // environment and could be set to anything.
    for (const char16_t* root : {u"", u"Windows", u"D:\\Elsewhere"}) {
        SCOPED_TRACE(utf8(root));
        FakePlatform platform;
        platform.environment[u"SystemRoot"] = root;
        EXPECT_EQ(utf8(system_target(platform)), utf8(system_copy));
        EXPECT_EQ(worker_code(platform), 0);
        EXPECT_EQ(platform.files[system_copy], new_build);
    }
}

TEST(SameFile, ComparesFinalPathsOfExistingEntries) {
    FakePlatform platform;
    platform.files[system_copy] = "x";
    platform.spellings[u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR"] = system_copy;
    // A separate entry that differs from the system copy by case alone. The fake holds both as
    // distinct files, so this shows that final paths are compared as they stand.
    platform.files[u"C:\\windows\\system32\\orvessanight.scr"] = "x";
    EXPECT_TRUE(same_file(platform, system_copy, system_copy));
    EXPECT_TRUE(same_file(platform, u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR", system_copy));
    EXPECT_FALSE(same_file(platform, downloaded, system_copy));
    EXPECT_FALSE(same_file(platform, user_copy, user_copy)) << "a missing file is nobody's twin";
    EXPECT_FALSE(same_file(platform, u"C:\\windows\\system32\\orvessanight.scr", system_copy))
        << "final paths compare with case";
}

// Each case sets up a world in which the running file is the installed screen saver.
TEST(OfferInstall, RunsAtOnceWhenTheRunningFileIsInstalled) {
    const std::u16string long_path = u"D:\\Savers\\" + std::u16string(1009, u'n') + u".scr";  // 1,023 units and the NUL
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
    };
    const Case cases[] = {
        {"run from the system target",
         [](FakePlatform& p) {
             p.files[system_copy] = new_build;
             p.running = system_copy;
         }},
        {"run from the per-user target",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = new_build;
             p.running = user_copy;
         }},
        {"run from the system target by its short name",
         [](FakePlatform& p) {
             p.files[system_copy] = new_build;
             p.spellings[u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR"] = system_copy;
             p.running = u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR";
         }},
        {"run from the path SCRNSAVE.EXE names",
         [](FakePlatform& p) {
             // Neither these bytes nor this path match an installed copy, and the system copy
             // holds the build's own bytes as a decoy. Only the path stored in SCRNSAVE.EXE can
             // make this run count as installed.
             p.files[u"D:\\Savers\\night.scr"] = "MZ another build";
             p.running = u"D:\\Savers\\night.scr";
             p.files[system_copy] = new_build;
             p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(u"D:\\Savers\\night.scr")};
         }},
        {"SCRNSAVE.EXE names it by another spelling and without a NUL",
         [](FakePlatform& p) {
             p.spellings[u"C:\\USERS\\U\\DOWNLO~1\\ORVESS~1.SCR"] = downloaded;
             // The running file is the download, reached here through a short spelling. The stored
             // text has to be resolved to its final path before it is compared, and it must work
             // without a stored NUL.
             p.desktop[u"SCRNSAVE.EXE"] = {true, u"C:\\USERS\\U\\DOWNLO~1\\ORVESS~1.SCR"};
         }},
        {"SCRNSAVE.EXE of 1,023 units fits the buffer with its NUL",
         [long_path](FakePlatform& p) {
             p.files[long_path] = "MZ another build";
             p.running = long_path;
             p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(long_path)};
         }},
        {"a byte-identical copy of the system copy", [](FakePlatform& p) { p.files[system_copy] = new_build; }},
        {"a byte-identical copy of the per-user copy",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = new_build;
             // The per-user copy matches while the system copy does not. One identical installed
             // copy is enough, so an older one elsewhere must not bring up the question.
             p.files[system_copy] = older_build;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        c.arrange(platform);
        // Run means that the program goes on to show itself. An installed screen saver is started
        // by Windows, where a question would be out of place, so nothing at all may be asked or
        // changed.
        EXPECT_EQ(offer_install(platform), InstallOffer::Run);
        EXPECT_TRUE(platform.asked.empty());
        expect_nothing_changed(platform);
    }
}

TEST(OfferInstall, AsksWhichQuestionFitsAndRunsOnNoOrAClosedBox) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        std::string question;
    };
    // Each case states which question is asked. A regular file at a target that cannot be shown to
    // be identical leads to the update question; where there is no such file, as with a folder at
    // that path, the install question is asked.
    const Case cases[] = {
        {"nothing installed", [](FakePlatform&) {}, install_question},
        {"a system copy that differs in one byte", [](FakePlatform& p) { p.files[system_copy] = "MZ new buile"; },
         update_question},
        {"a per-user copy that differs",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = "MZ new build, longer";
         },
         update_question},
        {"a folder where the system copy would be", [](FakePlatform& p) { p.folders.insert(system_copy); },
         install_question},
        {"the running file cannot be read", [](FakePlatform& p) {
             p.files[system_copy] = new_build;
             // The system copy has the very same bytes, but they cannot be compared. A failed read
             // counts as different, so the user is asked rather than the program taken for
             // installed.
             p.unreadable.insert(downloaded);
         },
         update_question},
        {"the system copy cannot be read", [](FakePlatform& p) {
             p.files[system_copy] = new_build;
             p.unreadable.insert(system_copy);
         },
         update_question},
        {"the running file is not known", [](FakePlatform& p) { p.running.reset(); }, install_question},
        {"SCRNSAVE.EXE names a missing file",
         [](FakePlatform& p) { p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(u"D:\\Savers\\gone.scr")}; },
         install_question},
        {"SCRNSAVE.EXE names it in a value of another type",
         [](FakePlatform& p) { p.desktop[u"SCRNSAVE.EXE"] = {false, with_nul(downloaded)}; }, install_question},
        {"SCRNSAVE.EXE names it in a value longer than 1,024 units",
         [](FakePlatform& p) {
             const std::u16string longer = u"D:\\Savers\\" + std::u16string(1010, u'n') + u".scr";  // 1,024 units and the NUL
             // Makes the long path lead to the running file. If the installer read the value in
             // spite of its length, it would find itself chosen and ask nothing, so the question
             // proves that the value was refused.
             p.spellings[longer] = downloaded;
             p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(longer)};
         },
         install_question},
    };
    for (const Case& c : cases) {
        // No, Cancel and 0 are treated alike: anything but Yes runs the program and installs
        // nothing. A new fake for each answer keeps the records apart.
        for (const int answer : {answer_no, answer_cancel, 0}) {
            SCOPED_TRACE(std::string(c.name) + ", answer " + std::to_string(answer));
            FakePlatform platform;
            c.arrange(platform);
            platform.answers = {answer};
            EXPECT_EQ(offer_install(platform), InstallOffer::Run);
            ASSERT_EQ(platform.asked.size(), 1u);
            EXPECT_EQ(utf8(platform.asked[0].first), c.question);
            EXPECT_EQ(platform.asked[0].second, 0x24u);
            expect_nothing_changed(platform);
            // Each read asks for 1,024 units. The cases about lengths just within and just beyond
            // the limit rest on this size.
            for (const std::size_t units : platform.read_buffers) EXPECT_EQ(units, 1024u);
        }
    }
}

TEST(OfferInstall, AnElevatedInstallChoosesTheSystemCopyAndDropsThePerUserOne) {
    for (const bool earlier_fallback : {true, false}) {
        SCOPED_TRACE(earlier_fallback ? "with a per-user copy" : "without a per-user copy");
        FakePlatform platform;
        if (earlier_fallback) {
            platform.folders.insert(user_folder);
            platform.files[user_copy] = older_build;
        }
        platform.answers = {ask_answer_yes};
        platform.worker = worker_installs;
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        ASSERT_EQ(platform.elevated.size(), 1u);
        EXPECT_EQ(utf8(platform.elevated[0].first), utf8(downloaded));
        EXPECT_EQ(platform.elevated[0].second, u"/install-system");
        EXPECT_EQ(utf8(platform.asked.at(0).first),
                  earlier_fallback ? update_question : install_question);
        EXPECT_EQ(platform.asked.size(), 1u) << "no message after the question";
        EXPECT_FALSE(platform.files.count(user_copy));
        // Expected in both rounds, also where there is no per-user copy: the installer asks for
        // the deletion without looking first, and the fake notes the attempt. The removal of the
        // folder on the next line works the same way.
        EXPECT_EQ(platform.deleted, std::vector<std::u16string>{user_copy});
        EXPECT_EQ(platform.removed_folders, std::vector<std::u16string>{user_folder}) << "its folder goes with it";
        EXPECT_FALSE(platform.folders.count(user_folder));
        EXPECT_TRUE(platform.writes.empty()) << "the elevated copy did the copying";
        expect_chosen(platform, system_copy);
    }
}

TEST(OfferInstall, TheElevatedCopyFailingInAnyWayInstallsForTheUser) {
    struct Case {
        const char* name;
        std::function<ElevatedRun(FakePlatform&)> worker;
    };
    // The system copy is accepted only if the process ran, its exit code was read and is 0, and a
    // regular file stands at the target. In two cases the worker has put the right file there and
    // the code still decides against it.
    const Case cases[] = {
        {"elevation declined, the call failed or gave no process", [](FakePlatform&) { return ElevatedRun{}; }},
        {"exit code 1", [](FakePlatform& p) {
             worker_installs(p);
             return ElevatedRun{true, 1u};
         }},
        {"exit code unreadable", [](FakePlatform& p) {
             worker_installs(p);
             return ElevatedRun{true, std::nullopt};
         }},
        {"exit code 0 but no system copy", [](FakePlatform&) { return ElevatedRun{true, 0u}; }},
        {"exit code 0 and a folder at the system target", [](FakePlatform& p) {
             p.folders.insert(system_copy);
             return ElevatedRun{true, 0u};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        // Marks the download as coming from the internet. The installer writes the bytes into a
        // new file instead of copying the file with its streams, so the mark does not arrive at
        // the per-user copy.
        platform.files[downloaded + zone] = "[ZoneTransfer]\r\nZoneId=3\r\n";
        platform.answers = {ask_answer_yes};
        platform.worker = c.worker;
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        EXPECT_EQ(platform.elevated.size(), 1u);
        EXPECT_EQ(platform.asked.size(), 1u) << "the fallback is silent";
        EXPECT_EQ(platform.files[user_copy], new_build);
        EXPECT_FALSE(platform.files.count(user_copy + zone)) << "the installed copy keeps no download mark";
        EXPECT_EQ(platform.created, std::vector<std::u16string>{user_folder});
        expect_chosen(platform, user_copy);
    }
}

TEST(OfferInstall, AFailedInstallIsReportedAndTheRunEnds) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        std::size_t elevated;
    };
    // The last field says how far the run got. It is 0 where the program's own file was refused,
    // since then nothing may be elevated, and 1 where elevation was tried, did not start, and the
    // per-user copy failed after it.
    const Case cases[] = {
        {"the per-user copy runs and cannot be moved aside",
         [](FakePlatform& p) {
             p.folders.insert(user_folder);
             p.files[user_copy] = older_build;
             p.in_use.insert(user_copy);
             // Attempt 1, the rename over the running copy, fails because the target is in use.
             // Attempt 2 would move that copy aside and is made to fail here, so the old build
             // must stay at its name.
             p.failing_moves = {2};
         },
         1},
        {"the disk is full", [](FakePlatform& p) { p.disk_space = 4; }, 1},
        {"its own file renamed and replaced during the question, and its name not followed",
         [](FakePlatform& p) { p.during_question = swap_download; },
         0},
        {"its own file is another build", [](FakePlatform& p) { p.replace_file(downloaded, older_build); }, 0},
        {"the per-user folder cannot hold a file", [](FakePlatform& p) { p.folders.insert(user_copy); }, 1},
        {"the file behind the loaded image has no name", [](FakePlatform& p) { p.mapped.reset(); }, 0},
        {"the build carries no digest", [](FakePlatform& p) { p.loaded.reset(); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        c.arrange(platform);
        platform.answers = {ask_answer_yes};
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        EXPECT_EQ(platform.elevated.size(), c.elevated);
        ASSERT_EQ(platform.asked.size(), 2u);
        EXPECT_EQ(utf8(platform.asked[1].first), "Orvessa Night could not be installed.");
        EXPECT_EQ(platform.asked[1].second, 0x10u);
        EXPECT_FALSE(platform.desktop_data(u"SCRNSAVE.EXE"));
        EXPECT_TRUE(platform.opened.empty());
        EXPECT_EQ(platform.spi_calls, 0);
        EXPECT_EQ(platform.leftovers_beside(user_copy), std::vector<std::string>{}) << "nothing half written stays";
        // Where a copy existed before, it is still the old one. The cases that began without a
        // copy skip this check, and the one before it shows that no partial file was left.
        if (platform.files.count(user_copy)) EXPECT_EQ(platform.files[user_copy], older_build);
    }
}

TEST(OfferInstall, ScreenSaverThatCannotBeChosenIsReported) {
    // The two values are written in this order, and a failure means different things. If the first
    // is refused, the second is not tried and nothing is applied; if the second is refused, the
    // choice already stands and is still applied, but the message is shown.
    for (const char16_t* failing : {u"SCRNSAVE.EXE", u"ScreenSaveActive"}) {
        SCOPED_TRACE(utf8(failing));
        FakePlatform platform;
        platform.answers = {ask_answer_yes};
        platform.worker = worker_installs;
        platform.failing_writes = {failing};
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        ASSERT_EQ(platform.asked.size(), 2u);
        EXPECT_EQ(utf8(platform.asked[1].first), "Orvessa Night could not be chosen as the screen saver.");
        EXPECT_EQ(platform.asked[1].second, 0x10u);
        // Only a choice that was written is turned on.
        EXPECT_EQ(platform.spi_calls, failing == std::u16string_view(u"SCRNSAVE.EXE") ? 0 : 1);
        EXPECT_TRUE(platform.opened.empty());
        // Without a chosen screen saver there is nothing to make active.
        const std::vector<std::u16string> tried = failing == std::u16string_view(u"SCRNSAVE.EXE")
                                                      ? std::vector<std::u16string>{u"SCRNSAVE.EXE"}
                                                      : std::vector<std::u16string>{u"SCRNSAVE.EXE", u"ScreenSaveActive"};
        EXPECT_EQ(platform.written, tried);
    }
}

TEST(ChooseScreenSaver, WritesNulTerminatedTextsWithUnpairedSurrogatesReplaced) {
    FakePlatform platform;
    // The lone surrogate is put in as a number because a string literal cannot name one. It has no
    // counterpart in valid UTF-16, so the stored path carries U+FFFD in its place.
    const std::u16string odd = u"D:\\Savers\\night" + std::u16string(1, char16_t(0xD800)) + u".scr";
    choose_screen_saver(platform, odd);
    expect_chosen(platform, u"D:\\Savers\\night\uFFFD.scr");
    EXPECT_TRUE(set_desktop_string(platform, u"Other", u""));
    // An empty text is stored as a single NUL, not as no data, so the value keeps its terminator.
    EXPECT_EQ(platform.desktop_data(u"Other"), std::u16string(1, u'\0'));
}


const std::u16string old_system_copy = system_copy + u".old-4242";
const std::u16string new_system_copy = system_copy + u".new-4242";

// The bytes go to a name beside the target and only a finished file is renamed over it. The target
// name therefore does not show a partial copy, and since both names are in the same folder the
// rename stays on one volume.
TEST(InstallFile, WritesANewCopyBesideTheTargetAndRenamesItIntoPlace) {
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an older copy" : "into a new folder");
        FakePlatform platform;
        platform.files[downloaded + zone] = "[ZoneTransfer]\r\nZoneId=3\r\n";
        if (earlier) {
            platform.folders.insert(user_folder);
            platform.files[user_copy] = older_build;
            platform.files[user_copy + zone] = "[ZoneTransfer]";
        }
        EXPECT_TRUE(install_copy(platform, user_copy));
        EXPECT_EQ(platform.files[user_copy], new_build);
        // The folder is asked for in both rounds, whether it exists or not, because creating it
        // again does no harm.
        EXPECT_EQ(platform.created, std::vector<std::u16string>{user_folder});
        EXPECT_EQ(platform.writes, std::vector<std::u16string>{user_copy + u".new-4242"});
        ASSERT_EQ(platform.moves.size(), 1u) << "one replacing rename";
        EXPECT_EQ(platform.moves[0], std::make_pair(user_copy + u".new-4242", user_copy));
        EXPECT_FALSE(platform.files.count(user_copy + zone)) << "the installed copy keeps no download mark";
        EXPECT_TRUE(platform.files.count(downloaded + zone)) << "the download keeps its own mark";
        EXPECT_EQ(platform.leftovers_beside(user_copy), std::vector<std::string>{});
        EXPECT_TRUE(platform.delayed.empty());
    }
}

// The program's own file is the file behind the loaded image, found by its identity and held.
TEST(ProgramFile, IsTheFileWithTheImagesIdentityAndTheBuildsBytes) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> after_identity;  // what happens between start and Yes
        std::optional<std::u16string> held;                 // the path held, or none
        WorkerResult failure;
    };
    // The checks follow one another: a stamped build, a file with the image's identity, then its
    // bytes. A byte-identical copy fails on identity before its content counts. A signature added
    // to the genuine file is accepted, while other bytes behind the build are refused, each with
    // its own reason.
    const Case cases[] = {
        {"left alone", [](FakePlatform&) {}, downloaded, WorkerResult::Installed},
        {"renamed, the mapped name follows", [](FakePlatform& p) { p.during_question = swap_download_followed; },
         moved_download, WorkerResult::Installed},
        {"renamed and replaced, the mapped name does not follow",
         [](FakePlatform& p) { p.during_question = swap_download; }, std::nullopt, WorkerResult::OwnFileNotFound},
        {"replaced by a byte-identical copy (another file)",
         [](FakePlatform& p) { p.during_question = [](FakePlatform& q) { q.replace_file(downloaded, new_build); }; },
         std::nullopt, WorkerResult::OwnFileNotFound},
        {"the right file, changed in one byte", [](FakePlatform& p) { p.files[downloaded][0x500] ^= 1; }, std::nullopt,
         WorkerResult::OwnFileDiffers},
        {"the right file, a megabyte appended", [](FakePlatform& p) { p.files[downloaded] += std::string(1 << 20, 'x'); },
         std::nullopt, WorkerResult::OwnFileTrailing},
        {"the right file, signed", [](FakePlatform& p) { p.files[downloaded] = test_program::signed_copy(new_build); },
         downloaded, WorkerResult::Installed},
        {"the right file, 64 bytes of 0xFF named as its certificate table",
         [](FakePlatform& p) { p.files[downloaded] = test_program::signed_copy(new_build, std::string(64, '\xff')); },
         std::nullopt, WorkerResult::OwnFileBadTable},
        {"the right file, a certificate table of 16 MiB",
         [](FakePlatform& p) { p.files[downloaded] = test_program::signed_copy(new_build, std::string(16 << 20, '\0')); },
         std::nullopt, WorkerResult::OwnFileLargeTable},
        {"a build that was never stamped", [](FakePlatform& p) { p.loaded.reset(); }, std::nullopt,
         WorkerResult::NotStamped},
        {"the right file, unreadable", [](FakePlatform& p) { p.unreadable.insert(downloaded); }, std::nullopt,
         WorkerResult::OwnFileNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        // Taken before anything happens to the file, as the program does at its start. Taken
        // afterwards it could describe the replacement, and the cases with a swapped file would
        // pass for the wrong reason.
        const auto identity = image_identity(platform);
        c.after_identity(platform);
        // No question is asked in this test, so the change that belongs to it is run by hand
        // between taking the identity and holding the file.
        if (platform.during_question) platform.during_question(platform);
        const ProgramFile program = hold_program_file(platform, identity);
        EXPECT_EQ(utf8(program.file ? program.file->final_path : u"(none)"), utf8(c.held.value_or(u"(none)")));
        // failure has a meaning only when no file is held. Installed stands in the table for the
        // cases that succeed.
        EXPECT_EQ(program.file ? WorkerResult::Installed : program.failure, c.failure);
        // A candidate that is opened and then refused has to be let go again, or it would stay
        // locked against other programs while this one runs.
        EXPECT_EQ(platform.held.size(), program.file ? 1u : 0u) << "only the program's file stays held";
        if (program.file) EXPECT_EQ(program.file->bytes, platform.files[*c.held]);
    }
}

// A swap during the question: the crafted copy is never started elevated and never installed.
TEST(OfferInstall, ACopySwappedInDuringTheQuestionIsNeverElevatedNorInstalled) {
    for (const bool followed : {true, false}) {
        SCOPED_TRACE(followed ? "the mapped name follows the rename" : "the mapped name stays");
        FakePlatform platform;
        platform.files[system_copy] = older_build;
        platform.answers = {ask_answer_yes};
        platform.during_question = followed ? swap_download_followed : swap_download;
        platform.worker = worker_installs;
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        for (const auto& [file, parameters] : platform.elevated) EXPECT_NE(utf8(file), utf8(downloaded));
        EXPECT_NE(platform.files[system_copy], crafted);
        // The crafted bytes may lie only at the old download name, where the other program put
        // them. Any other path with these bytes would mean that they had been copied.
        for (const auto& [path, bytes] : platform.files) EXPECT_TRUE(path == downloaded || bytes != crafted) << utf8(path);
        if (followed) {
            // The genuine file, held under its new name, is what runs elevated and is installed.
            ASSERT_EQ(platform.elevated.size(), 1u);
            EXPECT_EQ(utf8(platform.elevated[0].first), utf8(moved_download));
            EXPECT_EQ(platform.files[system_copy], new_build);
        } else {
            EXPECT_TRUE(platform.elevated.empty());
            EXPECT_EQ(platform.files[system_copy], older_build);
            EXPECT_EQ(platform.logged, std::vector<std::string>{"install: the running program's own file was not found"});
            EXPECT_EQ(utf8(platform.asked.at(1).first), "Orvessa Night could not be installed.");
            EXPECT_TRUE(platform.writes.empty()) << "no per-user copy from anything but the held file";
        }
    }
}

// First the plain success, then each refusal with its exit code. The numbers are an agreement
// between the two processes: the first one turns them into log lines, so a changed number must be
// changed on both sides.
TEST(InstallSystemWorker, CopiesItsOwnHeldFileOrReportsWhyNot) {
    FakePlatform platform;
    platform.files[system_copy] = older_build;
    EXPECT_EQ(worker_code(platform), 0);
    EXPECT_EQ(platform.files[system_copy], new_build);
    EXPECT_EQ(platform.locks, std::vector<std::string>{"machine"});
    EXPECT_TRUE(platform.logged.empty()) << "the worker logs nothing";

    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        int code;
    };
    // The older system copy must outlast every one of these results. The codes are distinct
    // because the worker logs nothing itself, and its exit code is the only word the first process
    // gets about the reason.
    const Case cases[] = {
        {"its file is not found", [](FakePlatform& p) { p.mapped.reset(); }, 2},
        {"its file differs", [](FakePlatform& p) { p.files[downloaded][0x700] ^= 1; }, 3},
        {"its file has bytes after the build", [](FakePlatform& p) { p.files[downloaded] += "x"; }, 4},
        {"another install holds the lock", [](FakePlatform& p) { p.machine_lock_busy = true; }, 5},
        {"the copy fails", [](FakePlatform& p) { p.disk_space = 4; }, 1},
        {"it was never stamped", [](FakePlatform& p) { p.loaded.reset(); }, 6},
        {"its certificate table is no signature",
         [](FakePlatform& p) { p.files[downloaded] = test_program::signed_copy(new_build, std::string(64, '\xff')); }, 7},
        {"its certificate table is over 1 MiB",
         [](FakePlatform& p) { p.files[downloaded] = test_program::signed_copy(new_build, std::string(16 << 20, '\0')); }, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform failing;
        failing.files[system_copy] = older_build;
        c.arrange(failing);
        EXPECT_EQ(worker_code(failing), c.code);
        EXPECT_EQ(failing.files[system_copy], older_build);
        EXPECT_TRUE(failing.logged.empty());
    }
}

// What the first process refuses it never elevates: its reason is logged, and nothing is written.
TEST(OfferInstall, ARefusedOwnFileIsLoggedAndNothingIsElevatedOrInstalled) {
    using test_program::signed_copy;
    using test_program::win_certificate;
    using test_program::der_sequence;
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        std::string line;
    };
    const std::string signature = win_certificate(der_sequence(0x513));
    // The extra bytes are put inside the certificate entry, not behind the file. The first four
    // bytes hold the entry's length, so they are rewritten to the new size on the next line;
    // otherwise the case would test a wrong length instead of a hidden payload.
    std::string payload = signature + std::string(1024, 'p');  // bytes inside the WIN_CERTIFICATE
    test_program::put(payload, 0, 4, payload.size());
    // The cases differ in where the foreign bytes lie. 1,024 bytes after the signed file are
    // reported as bytes after the program; the same amount inside the table, beyond the end of the
    // DER sequence, as a table that is no signature.
    const Case cases[] = {
        {"extra data after the signature",
         [&](FakePlatform& p) { p.files[downloaded] = signed_copy(new_build, signature) + std::string(1024, 'x'); },
         "install: the running program's own file has bytes after the program"},
        {"a payload inside the WIN_CERTIFICATE",
         [&](FakePlatform& p) { p.files[downloaded] = signed_copy(new_build, payload); },
         "install: the running program's own file has a certificate table that is no signature"},
        {"a table that is no certificate",
         [](FakePlatform& p) { p.files[downloaded] = signed_copy(new_build, std::string(64, '\xff')); },
         "install: the running program's own file has a certificate table that is no signature"},
        {"an oversized table",
         [](FakePlatform& p) { p.files[downloaded] = signed_copy(new_build, std::string(16 << 20, '\0')); },
         "install: the running program's own file has a certificate table over 1 MiB"},
        {"a build that was never stamped", [](FakePlatform& p) { p.loaded.reset(); },
         "install: the running program was built without the digest of its own file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.files[system_copy] = older_build;
        platform.answers = {ask_answer_yes};
        platform.worker = worker_installs;
        c.arrange(platform);
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        EXPECT_EQ(platform.logged, std::vector<std::string>{c.line});
        EXPECT_TRUE(platform.elevated.empty());
        EXPECT_TRUE(platform.writes.empty());
        EXPECT_EQ(platform.files[system_copy], older_build);
        EXPECT_EQ(utf8(platform.asked.at(1).first), "Orvessa Night could not be installed.");
    }
}

// The elevated worker reads nothing of the user's to act on: not SCRNSAVE.EXE (which any of the
// user's programs can point at a network path or a pipe), not the user's environment. A copy that
// a crash left moved aside goes back by the system folder's own state, whatever the user chose.
TEST(InstallSystemWorker, ReadsNothingOfTheUsersToActOn) {
    struct Case {
        const char* name;
        std::optional<std::u16string> chosen;
        bool disk_full;
    };
    const std::u16string pipe = u"\\\\.\\pipe\\orvessa";
    const std::u16string share = u"\\\\elsewhere\\share\\OrvessaNight.scr";
    const Case cases[] = {
        {"SCRNSAVE.EXE names a pipe", pipe, false},
        {"SCRNSAVE.EXE names a network share", share, false},
        {"SCRNSAVE.EXE names the system copy", system_copy, false},
        {"nothing chosen", std::nullopt, false},
        {"SCRNSAVE.EXE names a pipe, and the copy fails", pipe, true},
        {"SCRNSAVE.EXE names the system copy, and the copy fails", system_copy, true},
        {"nothing chosen, and the copy fails", std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        // A crash between moving the running copy aside and renaming the new one left no file at
        // the target; an unfinished copy lies beside it.
        platform.files[old_system_copy] = older_build;
        // The unfinished copy has the name that this process will use itself, because the fake's
        // process ID does not change. The worker has to cope with it both when it succeeds and
        // when it fails.
        platform.files[new_system_copy] = "MZ ne";
        if (c.chosen) platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(*c.chosen)};
        platform.environment[u"TEMP"] = pipe;
        // With no room at all the new copy fails, so a good file at the target can only be the old
        // one that was put back. Without this the successful install would hide whether that
        // happened.
        if (c.disk_full) platform.disk_space = 0;
        platform.elevated_now = true;
        EXPECT_EQ(worker_code(platform), c.disk_full ? 1 : 0);
        platform.elevated_now = false;
        EXPECT_EQ(platform.files[system_copy], c.disk_full ? older_build : new_build)
            << "the old copy is back where the copy failed";
        EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{});
        for (const std::string& read : platform.worker_reads) {
            // Allowed are opening the program's own file, opening anything in the system folder
            // and listing that folder. Searching from position 0 and comparing with 0 tests for
            // the beginning of the text.
            const bool own = read == "open " + utf8(downloaded) || read.rfind("open C:\\Windows\\System32\\", 0) == 0 ||
                             read == "list C:\\Windows\\System32";
            EXPECT_TRUE(own) << read;
        }
        EXPECT_TRUE(platform.read_buffers.empty()) << "no registry value read";
    }
}

// The first process does what depends on the user's choice, around the worker: it asks, holds
// the program and starts the worker; afterwards it chooses the copy and removes the per-user one.
TEST(OfferInstall, TheFirstProcessChoosesAndCleansUpAroundTheWorker) {
    FakePlatform platform;
    platform.folders.insert(user_folder);
    platform.files[user_copy] = older_build;
    platform.files[user_copy + u".old-17"] = oldest_build;
    platform.files[old_system_copy] = oldest_build;
    platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(user_copy)};
    platform.answers = {ask_answer_yes};
    std::vector<std::string> events_before_worker;
    // This worker is the product's own and not worker_installs. It holds the program file a second
    // time while the first process still holds it, and its result is handed back as the exit code.
    platform.worker = [&](FakePlatform& p) {
        // A copy of the events up to the moment of elevation. It must be empty: had the choice or
        // the per-user copy been touched before, a declined elevation would leave the user without
        // either.
        events_before_worker = p.events;
        p.elevated_now = true;
        const WorkerResult result = install_system_worker(p);
        p.elevated_now = false;
        return ElevatedRun{true, uint32_t(result)};
    };
    EXPECT_EQ(offer_install(platform), InstallOffer::Done);
    EXPECT_EQ(platform.files[system_copy], new_build);
    EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{});
    expect_chosen(platform, system_copy);
    EXPECT_FALSE(platform.files.count(user_copy)) << "the per-user copy goes once the choice names the system copy";
    EXPECT_EQ(platform.leftovers_beside(user_copy), std::vector<std::string>{});
    EXPECT_TRUE(events_before_worker.empty()) << "nothing changed before the worker";
    EXPECT_FALSE(platform.worker_reads.empty());
    // The cleanup of the per-user folder and the registry work show up in the final state, but
    // must not appear among the worker's reads. That leaves them to the first process, which runs
    // as the user.
    for (const std::string& read : platform.worker_reads) {
        EXPECT_EQ(read.find("registry"), std::string::npos) << read;
        EXPECT_EQ(read.find("AppData"), std::string::npos) << read;
    }
}

TEST(InstallFile, OntoItselfSucceedsWithoutCopying) {
    FakePlatform platform;
    platform.files[system_copy] = new_build;
    platform.files[system_copy + zone] = "[ZoneTransfer]";
    // The program is started from the system copy by its short name, and the image's name is the
    // same spelling. The target has to be recognised as the program's own file after resolving, or
    // the install would try to replace the file that it is holding.
    platform.running = u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR";
    platform.mapped = platform.running;
    platform.spellings[*platform.running] = system_copy;
    EXPECT_EQ(worker_code(platform), 0);
    EXPECT_TRUE(platform.writes.empty());
    EXPECT_TRUE(platform.created.empty());
    EXPECT_TRUE(platform.deleted.empty()) << "nothing done, nothing cleaned";
}

// Three moves are expected in each case. The first, onto the target, is refused; the second takes
// the old copy aside, which works even while it runs; the third puts the new copy in place. The
// cases differ in what then becomes of the old copy.
TEST(InstallFile, MovesATargetInUseAsideAndRemovesItNowAtRestartOrOnTheNextInstall) {
    struct Case {
        const char* name;
        bool still_running, restart_refused;
    };
    const Case cases[] = {
        {"the target only refused the rename", false, false},
        {"the old copy runs", true, false},
        {"the old copy runs and the restart mark is refused (no administrator)", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.files[system_copy] = older_build;
        if (c.still_running) {
            platform.in_use.insert(system_copy);
        } else {
            // Only the first rename fails and nothing is in use. The old copy can then be deleted
            // at once, without a mark for the restart.
            platform.failing_moves = {1};
        }
        platform.restart_marks_refused = c.restart_refused;
        EXPECT_TRUE(install_copy(platform, system_copy));
        EXPECT_EQ(platform.files[system_copy], new_build);
        ASSERT_EQ(platform.moves.size(), 3u);
        EXPECT_EQ(platform.moves[1], std::make_pair(system_copy, old_system_copy));
        EXPECT_EQ(platform.moves[2], std::make_pair(new_system_copy, system_copy));
        EXPECT_FALSE(platform.files.count(new_system_copy));
        EXPECT_EQ(platform.files.count(old_system_copy) > 0, c.still_running);
        // The mark is expected only where the old copy could not be deleted and Windows accepted
        // the mark. Where that is refused too, the install still succeeds, the path is logged and
        // the file waits for the next install.
        EXPECT_EQ(platform.delayed, c.still_running && !c.restart_refused ? std::vector<std::u16string>{old_system_copy}
                                                                          : std::vector<std::u16string>{});
        EXPECT_EQ(platform.logged, c.restart_refused ? std::vector<std::string>{"install: old copy stays " +
                                                                                 utf8(old_system_copy)}
                                                     : std::vector<std::string>{});
        if (!c.still_running) continue;

        // The next install, once the old copy no longer runs, removes it.
        platform.in_use.clear();
        platform.start_from(newer_build);
        EXPECT_TRUE(install_copy(platform, system_copy));
        EXPECT_EQ(platform.files[system_copy], newer_build);
        EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{});
    }
}

// Leftovers carry the numbers of other processes, so they are found by listing the folder and not
// by this process's own names. One that still runs cannot be deleted: it stays, is logged and does
// not make the install fail.
TEST(InstallFile, RemovesLeftoversThatNoLongerRunAndLogsTheOthers) {
    FakePlatform platform;
    platform.files[system_copy] = older_build;
    platform.files[system_copy + u".old-111"] = oldest_build;
    platform.files[system_copy + u".old-222"] = running_build;
    platform.in_use.insert(system_copy + u".old-222");
    platform.files[system_copy + u".new-333"] = "MZ new bu";
    platform.files[u"C:\\Windows\\System32\\Other.scr.old-1"] = "another program's";
    EXPECT_TRUE(install_copy(platform, system_copy));
    EXPECT_EQ(platform.files[system_copy], new_build);
    EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{"OrvessaNight.scr.old-222"});
    EXPECT_TRUE(platform.files.count(u"C:\\Windows\\System32\\Other.scr.old-1")) << "only its own names";
    EXPECT_EQ(platform.logged,
              std::vector<std::string>{"install: old copy stays C:\\Windows\\System32\\OrvessaNight.scr.old-222"});
}

TEST(InstallFile, AFailedUpdateLeavesTheOldCopyWholeAtItsNameAndNothingHalfWritten) {
    struct Case {
        const char* name;
        std::function<void(FakePlatform&)> arrange;
        bool old_moved_away;  // the old copy could not be moved back
    };
    // The numbers in failing_moves follow one replacement: 1 is the rename over the target, 2 the
    // move aside, 3 the second rename, 4 the move back. With 1 and 3 failing, attempt 4 restores
    // the old copy; with 4 failing as well, it remains under its .old name.
    const Case cases[] = {
        {"the disk fills during the write", [](FakePlatform& p) { p.disk_space = 5; }, false},
        {"the new copy cannot be read back", [](FakePlatform& p) { p.unreadable.insert(new_system_copy); }, false},
        {"the new copy cannot be created", [](FakePlatform& p) { p.folders.insert(new_system_copy); }, false},
        {"its own file is not found", [](FakePlatform& p) { p.mapped.reset(); }, false},
        {"the rename and the move aside fail", [](FakePlatform& p) { p.failing_moves = {1, 2}; }, false},
        {"in use, and the move aside fails",
         [](FakePlatform& p) {
             p.in_use.insert(system_copy);
             p.failing_moves = {2};
         },
         false},
        {"the rename after the move aside fails: the old copy comes back", [](FakePlatform& p) { p.failing_moves = {1, 3}; },
         false},
        {"the rename after the move aside and the move back fail", [](FakePlatform& p) { p.failing_moves = {1, 3, 4}; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.files[system_copy] = older_build;
        platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(system_copy)};
        c.arrange(platform);
        EXPECT_NE(worker_code(platform), 0);
        EXPECT_FALSE(platform.files.count(new_system_copy)) << "the new copy is removed";
        EXPECT_TRUE(platform.delayed.empty());
        // The download mark belongs to the target. While that is still the old copy, an update
        // that failed has no business removing it.
        EXPECT_FALSE(std::count(platform.deleted.begin(), platform.deleted.end(), system_copy + zone));
        if (!c.old_moved_away) {
            EXPECT_EQ(platform.files[system_copy], older_build);
            EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{});
            continue;
        }
        // Whole under its old-copy name; the next install puts it back before it goes on.
        EXPECT_FALSE(platform.files.count(system_copy));
        EXPECT_EQ(platform.files[old_system_copy], older_build);
        platform.failing_moves.clear();
        // Makes the following install fail as well. The old copy found at its name afterwards was
        // therefore put back at the beginning of that run, and not replaced by a new build.
        platform.disk_space = 0;
        EXPECT_EQ(worker_code(platform), 1);
        EXPECT_EQ(platform.files[system_copy], older_build);
        EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{});
    }
}

// A crash (or power cut) at every step of an install in turn: the target name holds the old copy
// or the new one, whole, and the next install finishes the work and leaves nothing behind.
TEST(InstallFile, ACrashAtAnyStepLeavesAWholeCopyAndTheNextInstallCleansUp) {
    struct Case {
        const char* name;
        bool old_copy, running;
    };
    const Case cases[] = {
        {"first install", false, false},
        {"update", true, false},
        {"update while the old copy runs", true, true},
    };
    for (const Case& c : cases) {
        bool finished = false;
        // Tries step 1, then 2 and so on, until a run reaches its end without being stopped. The
        // test need not know how many steps an install has; the bound of 50 only keeps it from
        // going on for ever, and the check after the loop fails if it is reached.
        for (int crash_at = 1; !finished && crash_at < 50; crash_at++) {
            SCOPED_TRACE(std::string(c.name) + ", crash at step " + std::to_string(crash_at));
            FakePlatform platform;
            platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(system_copy)};
            if (c.old_copy) platform.files[system_copy] = older_build;
            if (c.running) platform.in_use.insert(system_copy);
            platform.crash_at = crash_at;
            try {
                worker_code(platform);
                finished = true;
            } catch (const Crash&) {
            }
            const std::string at_target = platform.files.count(system_copy) ? platform.files[system_copy] : "(none)";
            // With an old copy present, an empty target name is allowed only while that copy runs.
            // Otherwise one rename replaces it and there is no moment without a file.
            if (c.old_copy && at_target == "(none)") {
                // Only between moving a running copy aside and renaming the new one into place.
                EXPECT_TRUE(c.running);
                EXPECT_EQ(platform.files[old_system_copy], older_build);
            } else {
                EXPECT_TRUE(at_target == new_build || at_target == (c.old_copy ? older_build : "(none)"))
                    << at_target;
            }

            // The next install uses the same fake with the files as the crash left them. The step
            // counter goes on from where it was, and with 0 it stops nowhere.
            platform.crash_at = 0;
            platform.in_use.clear();  // the machine restarted
            platform.start_from(newer_build);
            EXPECT_EQ(worker_code(platform), 0);
            EXPECT_EQ(platform.files[system_copy], newer_build);
            EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{});
        }
        EXPECT_TRUE(finished) << c.name;
    }
}

// After an earlier per-user fallback is chosen, an elevated install: a crash at any step, or a
// failed registry write, never leaves SCRNSAVE.EXE naming a file that is gone.
TEST(OfferInstall, SCRNSAVEEXENamesAnExistingFileWhateverStopsTheElevatedInstall) {
    const auto arrange = [](FakePlatform& p) {
        p.folders.insert(user_folder);
        p.files[user_copy] = older_build;
        p.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(user_copy)};
        p.answers = {ask_answer_yes};
        p.worker = worker_installs;
    };
    // The stored text ends with a NUL, which is cut off before the path is looked up among the
    // files.
    const auto names_existing = [](FakePlatform& p) {
        const std::u16string chosen = p.desktop_data(u"SCRNSAVE.EXE").value_or(u"");
        EXPECT_TRUE(p.files.count(chosen.substr(0, chosen.size() - 1))) << utf8(chosen);
    };
    bool finished = false;
    // Here the steps of the whole offer are stopped in turn, with the registry writes, the flush
    // and the deletions. worker_installs makes no steps, so each stop falls into the work of the
    // first process.
    for (int crash_at = 1; !finished && crash_at < 30; crash_at++) {
        SCOPED_TRACE("crash at step " + std::to_string(crash_at));
        FakePlatform platform;
        arrange(platform);
        platform.crash_at = crash_at;
        try {
            offer_install(platform);
            finished = true;
        } catch (const Crash&) {
        }
        names_existing(platform);
    }
    EXPECT_TRUE(finished);

    FakePlatform refused;
    arrange(refused);
    // No crash this time but a refused write. The choice goes on naming the per-user copy, so that
    // copy must not be cleaned away although the system copy is in place.
    refused.failing_writes = {u"SCRNSAVE.EXE"};
    EXPECT_EQ(offer_install(refused), InstallOffer::Done);
    names_existing(refused);
    EXPECT_EQ(refused.files[user_copy], older_build) << "the chosen per-user copy stays";
    EXPECT_EQ(utf8(refused.asked.at(1).first), "Orvessa Night could not be chosen as the screen saver.");
}

// Between the check of the file and its start with higher rights, another program could put
// something else at that path. The hold closes this gap, since a held file can be neither renamed,
// overwritten nor deleted, so it must already be in force when the worker is called.
TEST(OfferInstall, TheElevatedCopyStartsWhileTheProgramHoldsItsOwnFile) {
    FakePlatform platform;
    platform.answers = {ask_answer_yes};
    platform.worker = [](FakePlatform& p) {
        EXPECT_EQ(p.held.size(), 1u) << "held before the elevated copy starts";
        EXPECT_TRUE(p.is_held(downloaded));
        return worker_installs(p);
    };
    EXPECT_EQ(offer_install(platform), InstallOffer::Done);
    EXPECT_EQ(platform.elevated.size(), 1u);
}

TEST(OfferInstall, AnUpdateKeepsAnotherChosenScreenSaver) {
    const std::u16string ribbons = u"C:\\Windows\\System32\\Ribbons.scr";
    struct Case {
        const char* name;
        bool installed_before;
        std::optional<std::u16string> chosen;
        bool rewritten;
    };
    // An update rewrites the choice only if it is empty, absent or names a copy of this program.
    // The one in D:\Savers does not exist in the fake and is written in lower case, so it is
    // recognised by its file name. A first install writes its choice whatever was there.
    const Case cases[] = {
        {"update, another screen saver chosen", true, ribbons, false},
        {"update, another screen saver chosen by a path that is gone", true, u"D:\\Savers\\gone.scr", false},
        {"update, the system copy chosen", true, system_copy, true},
        {"update, the system copy chosen by another spelling", true, u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR", true},
        {"update, the per-user copy chosen", true, user_copy, true},
        {"update, another Orvessa Night copy chosen", true, u"D:\\Savers\\orvessanight.scr", true},
        {"update, nothing chosen", true, std::nullopt, true},
        {"update, an empty value", true, u"", true},
        {"install, another screen saver chosen", false, ribbons, true},
    };
    for (const bool elevated : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (elevated ? ", elevated" : ", for the user"));
            FakePlatform platform;
            platform.files[ribbons] = "MZ ribbons";
            if (c.installed_before) platform.files[system_copy] = older_build;
            platform.spellings[u"C:\\WINDOWS\\SYSTEM32\\ORVESS~1.SCR"] = system_copy;
            if (c.chosen) platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(*c.chosen)};
            // Starts as off, so that a test with another screen saver chosen can show that an
            // update does not switch it on.
            platform.desktop[u"ScreenSaveActive"] = {true, with_nul(u"0")};
            platform.answers = {ask_answer_yes};
            // Without a worker set, the elevated copy does not start and the same table runs
            // through the per-user fallback, with the per-user copy as the expected choice.
            if (elevated) platform.worker = worker_installs;
            EXPECT_EQ(offer_install(platform), InstallOffer::Done);
            const std::u16string installed = elevated ? system_copy : user_copy;
            EXPECT_EQ(platform.files[installed], new_build);
            ASSERT_EQ(platform.opened.size(), 1u) << "the settings page shows the new version either way";
            EXPECT_EQ(platform.asked.size(), 1u);
            if (c.rewritten) {
                expect_chosen(platform, installed);
            } else {
                EXPECT_EQ(platform.desktop_data(u"SCRNSAVE.EXE"), with_nul(*c.chosen));
                EXPECT_EQ(platform.desktop_data(u"ScreenSaveActive"), with_nul(u"0"));
                EXPECT_TRUE(platform.written.empty());
                EXPECT_EQ(platform.spi_calls, 0);
            }
        }
    }
}

// Only remains of earlier runs lie in the per-user folder, with no copy at the target name. A
// per-user install would put the .old file back first; here the system copy is wanted, so both
// remains are deleted.
TEST(OfferInstall, RemovesThePerUserLeftoversOnAnElevatedInstall) {
    FakePlatform platform;
    platform.folders.insert(user_folder);
    platform.files[user_copy + u".old-17"] = oldest_build;
    platform.files[user_copy + u".new-18"] = "MZ ne";
    platform.answers = {ask_answer_yes};
    platform.worker = worker_installs;
    EXPECT_EQ(offer_install(platform), InstallOffer::Done);
    EXPECT_EQ(platform.leftovers_beside(user_copy), std::vector<std::string>{});
    EXPECT_FALSE(platform.files.count(user_copy)) << "an old copy is not put back where no copy is wanted";
    expect_chosen(platform, system_copy);
}

// The choice itself has succeeded, so the message tells the user where to go instead of reporting
// an error, and the stored value stays.
TEST(ChooseScreenSaver, SaysHowToGoOnWhenTheSettingsPageDoesNotOpen) {
    FakePlatform platform;
    platform.settings_page_fails = true;
    choose_screen_saver(platform, system_copy);
    ASSERT_EQ(platform.asked.size(), 1u);
    EXPECT_EQ(utf8(platform.asked[0].first), "Orvessa Night is installed. Open Screen Saver settings to preview it.");
    EXPECT_EQ(platform.asked[0].second, 0x40u);
    EXPECT_EQ(utf8(platform.desktop_data(u"SCRNSAVE.EXE").value_or(u"")), utf8(with_nul(system_copy)));
}

TEST(InstallSystemWorker, ExitsWithZeroOnlyWhenTheSystemCopyIsInPlace) {
    FakePlatform works;
    EXPECT_EQ(worker_code(works), 0);
    EXPECT_EQ(works.files[system_copy], new_build);

    FakePlatform unknown;
    unknown.mapped.reset();
    EXPECT_EQ(worker_code(unknown), 2);

    // The copy is in use, so the first rename is refused, and the second attempt, the move aside,
    // is made to fail. The worker must then report 1 and leave the old build at its name.
    FakePlatform refused;
    refused.files[system_copy] = older_build;
    refused.in_use.insert(system_copy);
    refused.failing_moves = {2};
    EXPECT_EQ(worker_code(refused), 1);
    EXPECT_EQ(refused.files[system_copy], older_build);
}

}  // namespace

namespace {

TEST(OfferInstall, OneInstallAtATimeFromYesToTheEnd) {
    FakePlatform platform;
    platform.answers = {ask_answer_yes};
    platform.worker = [](FakePlatform& p) {
        // At this point only the session lock has been taken, and it is held before elevation so
        // that a second start cannot bring up another permission prompt.
        EXPECT_EQ(p.locks, std::vector<std::string>{"session"}) << "taken before the elevated copy starts";
        return worker_installs(p);
    };
    EXPECT_EQ(offer_install(platform), InstallOffer::Done);
    expect_chosen(platform, system_copy);

    FakePlatform second;
    second.answers = {ask_answer_yes};
    // The user has said Yes, but another install has the lock. The run ends with a message and
    // without holding its file, so it does not get in the way of the one that is working.
    second.session_lock_busy = true;
    second.worker = worker_installs;
    EXPECT_EQ(offer_install(second), InstallOffer::Done);
    ASSERT_EQ(second.asked.size(), 2u);
    EXPECT_EQ(utf8(second.asked[1].first), "Orvessa Night is being installed already. Try again when that is done.");
    EXPECT_EQ(second.asked[1].second, 0x40u);
    EXPECT_TRUE(second.elevated.empty());
    EXPECT_TRUE(second.held.empty()) << "nothing held";
    EXPECT_TRUE(second.writes.empty());
    EXPECT_TRUE(second.written.empty());

    FakePlatform declined;  // no lock is taken before Yes
    declined.answers = {answer_no};
    EXPECT_EQ(offer_install(declined), InstallOffer::Run);
    EXPECT_TRUE(declined.locks.empty());
    EXPECT_TRUE(declined.held.empty());
}

// SCRNSAVE.EXE is rewritten and on the disk before any per-user copy that it named goes.
TEST(OfferInstall, FlushesTheChoiceBeforeAPerUserCopyGoes) {
    // Both per-user folders are tried, because a copy in either may be the one that the registry
    // names. If the deletion reached the disk before the new choice, a power cut between them
    // would leave the setting pointing at nothing.
    for (const bool old_folder : {false, true}) {
        SCOPED_TRACE(old_folder ? "a copy in the old folder" : "a copy in the per-user folder");
        const std::u16string copy = old_folder ? old_user_copy : user_copy;
        FakePlatform platform;
        platform.folders.insert(old_folder ? old_user_folder : user_folder);
        platform.files[copy] = older_build;
        platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(copy)};
        platform.answers = {ask_answer_yes};
        platform.worker = worker_installs;
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        expect_chosen(platform, system_copy);
        const std::vector<std::string> expected = {"write SCRNSAVE.EXE", "write ScreenSaveActive", "flush",
                                                   "delete " + utf8(copy)};
        // Keeps the writes, the flush and the deletion of the copy in question. Deletions of other
        // names are left out, since their place in the order does not matter here.
        std::vector<std::string> seen;
        for (const std::string& e : platform.events) {
            if (e.rfind("write", 0) == 0 || e == "flush" || e == "delete " + utf8(copy)) seen.push_back(e);
        }
        EXPECT_EQ(seen, expected);
        EXPECT_FALSE(platform.files.count(copy));
        EXPECT_FALSE(platform.folders.count(old_folder ? old_user_folder : user_folder)) << "its folder goes too";
    }
}

// The fallback installs into the current folder and has to treat a copy in the old one as an
// earlier install: it asks the update question, moves the choice over and then removes the old
// copy, its leftover and the folder.
TEST(OfferInstall, APerUserInstallMovesTheChoiceOutOfTheOldFolder) {
    FakePlatform platform;
    platform.folders.insert(old_user_folder);
    platform.files[old_user_copy] = older_build;
    platform.files[old_user_copy + u".old-9"] = oldest_build;
    platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(old_user_copy)};
    platform.answers = {ask_answer_yes};
    EXPECT_EQ(offer_install(platform), InstallOffer::Done);
    EXPECT_EQ(utf8(platform.asked.at(0).first), update_question);
    EXPECT_EQ(platform.files[user_copy], new_build);
    expect_chosen(platform, user_copy);
    EXPECT_FALSE(platform.files.count(old_user_copy));
    EXPECT_EQ(platform.leftovers_beside(old_user_copy), std::vector<std::string>{});
    EXPECT_FALSE(platform.folders.count(old_user_folder));
    EXPECT_TRUE(platform.folders.count(user_folder));

    // Where the choice cannot be written, the old copy that it names stays.
    FakePlatform refused;
    refused.folders.insert(old_user_folder);
    refused.files[old_user_copy] = older_build;
    refused.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(old_user_copy)};
    // The new copy is written but the choice cannot be. SCRNSAVE.EXE still names the file in the
    // old folder, so deleting it would break the user's setting.
    refused.failing_writes = {u"SCRNSAVE.EXE"};
    refused.answers = {ask_answer_yes};
    EXPECT_EQ(offer_install(refused), InstallOffer::Done);
    EXPECT_EQ(refused.files[old_user_copy], older_build);
}

// A disk that says it wrote the copy but holds other bytes: read back and compared, the copy is
// refused and the old one stays.
TEST(InstallFile, AWrittenCopyIsReadBackAndCompared) {
    struct Lying final {
        static void corrupt(FakePlatform& p) {
            for (auto& [path, bytes] : p.files) {
                // Flips one bit in the middle of the new copy right after it was stored, while
                // write_file still reports success. Size and return value are right, so only
                // reading the bytes back can reveal it; the target's own name has no .new- in it
                // and is not touched.
                if (path.find(u".new-") != std::u16string::npos && !bytes.empty()) bytes[bytes.size() / 2] ^= 1;
            }
        }
    };
    FakePlatform platform;
    platform.files[system_copy] = older_build;
    platform.desktop[u"SCRNSAVE.EXE"] = {true, with_nul(system_copy)};
    platform.after_write = Lying::corrupt;
    EXPECT_EQ(worker_code(platform), 1);
    EXPECT_EQ(platform.files[system_copy], older_build);
    EXPECT_EQ(platform.leftovers_beside(system_copy), std::vector<std::string>{});
}

// Calls the choice directly, without an install around it. The active flag starts as 0 and must
// stay so, because turning it on would start whatever screen saver was chosen before.
TEST(ChooseScreenSaver, AFailedChoiceTurnsNoScreenSaverOn) {
    FakePlatform platform;
    platform.desktop[u"ScreenSaveActive"] = {true, with_nul(u"0")};
    platform.failing_writes = {u"SCRNSAVE.EXE"};
    choose_screen_saver(platform, system_copy);
    EXPECT_EQ(platform.spi_calls, 0);
    EXPECT_EQ(platform.desktop_data(u"ScreenSaveActive"), with_nul(u"0"));
    EXPECT_EQ(utf8(platform.asked.at(0).first), "Orvessa Night could not be chosen as the screen saver.");
}

TEST(OfferInstall, AnUnreadableChoiceIsAnotherScreenSaverAndStays) {
    struct Case {
        const char* name;
        DesktopValue value;
    };
    // Both values exist and yet cannot be read: the first has another type, the second has 10 +
    // 1,100 + 4 = 1,114 units and a NUL, too long for 1,024. The installer cannot tell what they
    // name, so it neither replaces the choice nor deletes a copy that might be the one named.
    const Case cases[] = {
        {"REG_EXPAND_SZ", {false, with_nul(u"%SystemRoot%\\System32\\Ribbons.scr")}},
        {"longer than the buffer", {true, with_nul(u"D:\\Savers\\" + std::u16string(1100, u'r') + u".scr")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.files[system_copy] = older_build;
        platform.folders.insert(user_folder);
        platform.files[user_copy] = older_build;
        platform.desktop[u"SCRNSAVE.EXE"] = c.value;
        platform.answers = {ask_answer_yes};
        platform.worker = worker_installs;
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        EXPECT_EQ(platform.desktop[u"SCRNSAVE.EXE"].data, c.value.data);
        EXPECT_TRUE(platform.written.empty());
        EXPECT_EQ(platform.spi_calls, 0);
        EXPECT_EQ(platform.files[user_copy], older_build) << "it may name the per-user copy";
        EXPECT_EQ(platform.opened.size(), 1u);
    }
}

TEST(OfferInstall, AnOlderBuildAsksToReplaceTheNewerOne) {
    struct Case {
        const char* name;
        uint64_t installed, running;
        std::string question;
    };
    const std::string downgrade = "A newer Orvessa Night is installed. Replace it with this older version?";
    const Case cases[] = {
        {"older than the installed build", 0x000100000000002b, 0x000100000000002a, downgrade},
        {"the same build", 0x000100000000002a, 0x000100000000002a, update_question},
        {"a newer build", 0x0001000000000029, 0x000100000000002a, update_question},
        {"a newer version with a lower build number", 0x0001000000000050, 0x0001000100000002, update_question},
        // Builds number themselves by their commit's time (1.0.<high>.<low>); earlier ones by the
        // commit count (1.0.0.<count>), which a shallow clone gave as 1.
        {"1.0.0.253 of the commit count installed, this build of a commit's time", 0x00010000000000fd,
         0x000100006b3b320f, update_question},
        {"1.0.0.1 of a shallow clone installed, this build of a commit's time", 0x0001000000000001,
         0x000100006b3b320f, update_question},
        {"a build of a commit's time installed, this one 1.0.0.253 of the commit count", 0x000100006b3b320f,
         0x00010000000000fd, downgrade},
        {"the commit a second before this one installed", 0x000100006b3b320e, 0x000100006b3b320f, update_question},
        {"the commit a second after this one installed", 0x000100006b3b3210, 0x000100006b3b320f, downgrade},
        {"a commit 65536 seconds later installed", 0x000100006b3c320f, 0x000100006b3b320f, downgrade},
    };
    for (const bool per_user : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (per_user ? ", per-user copy" : ", system copy"));
            FakePlatform platform;
            // The version is built into the file and also given to the platform as that of the
            // running program. The installed build carries its own in its bytes, under another
            // label, so the two files differ even where the versions are equal.
            const std::string running = test_program::build("new build", c.running);
            platform.start_from(running);
            platform.version = c.running;
            if (per_user) platform.folders.insert(user_folder);
            platform.files[per_user ? user_copy : system_copy] = test_program::build("installed", c.installed);
            platform.answers = {ask_answer_yes};
            platform.worker = worker_installs;
            EXPECT_EQ(offer_install(platform), InstallOffer::Done);
            EXPECT_EQ(utf8(platform.asked.at(0).first), c.question);
            // The order of versions changes the question but not what Yes does: the older build is
            // installed as well.
            EXPECT_EQ(platform.files[system_copy], running) << "Yes installs it";
        }
    }
}

TEST(OfferInstall, LogsTheElevatedCopysReasonInWords) {
    struct Case {
        ElevatedRun run;
        std::string line;
    };
    // Covers each exit code of the worker, one code it does not use, an unreadable code and a
    // process that did not start. A code without words of its own is logged as a number, so that
    // it is not lost.
    const Case cases[] = {
        {{true, 0u}, "install: the elevated copy installed the system copy"},
        {{true, 1u}, "install: the elevated copy could not write the system copy"},
        {{true, 2u}, "install: the elevated copy did not find its own file"},
        {{true, 3u}, "install: the elevated copy's own file differs from the program"},
        {{true, 4u}, "install: the elevated copy's own file has bytes after the program"},
        {{true, 5u}, "install: the elevated copy found another install under way"},
        {{true, 6u}, "install: the elevated copy was built without the digest of its own file"},
        {{true, 7u}, "install: the elevated copy's own file has a certificate table that is no signature"},
        {{true, 8u}, "install: the elevated copy's own file has a certificate table over 1 MiB"},
        {{true, 77u}, "install: the elevated copy ended with code 77"},
        {{true, std::nullopt}, "install: the elevated copy's exit code could not be read"},
        {{false, std::nullopt}, "install: the elevated copy did not start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakePlatform platform;
        platform.answers = {ask_answer_yes};
        platform.worker = [&c](FakePlatform& p) {
            // The file is put in place only for code 0, because the installer also checks that it
            // is there. An absent code does not equal 0, so the last two cases leave the system
            // folder empty.
            if (c.run.exit_code == 0u) worker_installs(p);
            return c.run;
        };
        EXPECT_EQ(offer_install(platform), InstallOffer::Done);
        // Only the first line is compared, since the fallback that follows a failure might log
        // lines of its own.
        EXPECT_EQ(platform.logged.at(0), c.line);
        EXPECT_EQ(platform.files.count(user_copy) > 0, c.run.exit_code != 0u) << "the per-user copy after a failure";
    }
}

}  // namespace
