#include "Agent/AgentInstaller/Source/Conflicts/ConflictJournalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "System/File/File.h"

namespace {

constexpr const char* kHeader = "conflict journal 1";

std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '%')
            out += "%25";
        else if (c == '\t')
            out += "%09";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string code = text.substr(i + 1, 2);
            if (code == "25" || code == "09" || code == "0A") {
                out += code == "25" ? '%' : code == "09" ? '\t' : '\n';
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool WriteAll(int descriptor, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(descriptor, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Deletes whatever is at the path; true when nothing is left there.
bool DeletePath(const std::string& path) {
    const int32_t kind = Vexmoor::File::Exists(path.c_str());
    if (kind == Vexmoor::File::KindNone) return true;
    if (kind == Vexmoor::File::KindDirectory) return Vexmoor::File::DeleteDirectory(path.c_str(), false);
    return Vexmoor::File::Delete(path.c_str());
}

}  // namespace

ConflictJournalFile::~ConflictJournalFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

std::unique_ptr<ConflictJournalFile> ConflictJournalFile::Create(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0) return nullptr;
    std::unique_ptr<ConflictJournalFile> file(new ConflictJournalFile(path, descriptor));
    file->length_ = std::strlen(kHeader) + 1;
    if (!WriteAll(descriptor, std::string(kHeader) + "\n")) {
        file.reset();
        ::unlink(path.c_str());
        return nullptr;
    }
    return file;
}

bool ConflictJournalFile::Append(char kind, const std::string& text) {
    if (descriptor_ < 0) return false;
    std::string line;
    line.reserve(text.size() + 3);
    line += kind;
    line += ' ';
    line += text;
    line += '\n';
    if (WriteAll(descriptor_, line)) {
        length_ += line.size();
        return true;
    }
    // A line torn by a failed write must not run into the next one: cut it off, and when that
    // cannot be done write nothing more.
    if (::ftruncate(descriptor_, off_t(length_)) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    return false;
}

bool ConflictJournalFile::RecordCreate(const std::string& path) {
    return Append('C', Escape(path));
}

bool ConflictJournalFile::RecordCreateFailed(const std::string& path) {
    return Append('F', Escape(path));
}

bool ConflictJournalFile::RecordDelete(const std::string& path) {
    return Append('D', Escape(path));
}

bool ConflictJournalFile::RecordMove(const std::string& from, const std::string& to) {
    return Append('M', Escape(from) + "\t" + Escape(to));
}

bool ConflictJournalFile::Sync() {
    return descriptor_ >= 0 && ::fdatasync(descriptor_) == 0;
}

bool ConflictJournalFile::MarkCommitted() {
    if (descriptor_ < 0) return false;
    if (!WriteAll(descriptor_, "COMMIT\n")) {
        // Torn, the mark is no mark; cut it off so that nothing joins it.
        if (::ftruncate(descriptor_, off_t(length_)) != 0) {
            ::close(descriptor_);
            descriptor_ = -1;
        }
        return false;
    }
    length_ += 7;
    return Sync();
}

bool ConflictJournalFile::Finish() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
    return ::unlink(path_.c_str()) == 0 || errno == ENOENT;
}

bool ConflictJournalFile::Read(const std::string& path, Contents* contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    *contents = Contents();
    const std::string header = std::string(kHeader) + "\n";
    // Killed between making the file and writing its header: nothing was changed yet.
    if (text.size() < header.size() && header.compare(0, text.size(), text) == 0) return true;
    size_t start = text.find('\n');
    if (start == std::string::npos || text.compare(0, start, kHeader) != 0) return false;
    std::vector<size_t> undone;
    std::set<std::string> failed;
    std::vector<std::string> created;
    ++start;
    contents->length = start;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;  // torn: the change it announced never began
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        contents->length = start;
        if (line == "COMMIT") {
            contents->committed = true;
            continue;
        }
        if (line.size() < 2 || line[1] != ' ') continue;
        const std::string rest = line.substr(2);
        switch (line[0]) {
            case 'C':
                created.push_back(Unescape(rest));
                break;
            case 'F':
                failed.insert(Unescape(rest));
                break;
            case 'D':
                contents->deletions.push_back(Unescape(rest));
                break;
            case 'M': {
                const size_t tab = rest.find('\t');
                if (tab != std::string::npos)
                    contents->moves.emplace_back(Unescape(rest.substr(0, tab)),
                                                 Unescape(rest.substr(tab + 1)));
                break;
            }
            case 'U': {
                char* end = nullptr;
                const unsigned long long index = std::strtoull(rest.c_str(), &end, 10);
                if (end != rest.c_str() && *end == '\0') undone.push_back(size_t(index));
                break;
            }
            default:
                break;
        }
    }
    for (std::string& p : created)
        if (!failed.count(p)) contents->created.push_back(std::move(p));
    contents->undone.assign(contents->moves.size(), false);
    for (const size_t index : undone)
        if (index < contents->undone.size()) contents->undone[index] = true;
    return true;
}

namespace {
std::function<bool(size_t)>& RecoveryHook() {
    static std::function<bool(size_t)> hook;
    return hook;
}
}  // namespace

void ConflictJournalFile::SetRecoveryHookForTesting(std::function<bool(size_t move)> hook) {
    RecoveryHook() = std::move(hook);
}

bool ConflictJournalFile::Recover(const std::string& path, std::vector<std::string>* problems) {
    Contents contents;
    if (!Read(path, &contents)) {
        if (Vexmoor::File::Exists(path.c_str()) == Vexmoor::File::KindNone) return true;
        if (problems) problems->push_back(path);
        return false;
    }
    bool ok = true;
    auto fail = [&](const std::string& what) {
        ok = false;
        if (problems) problems->push_back(what);
    };
    if (contents.committed) {
        // Every new object is in place: delete the old ones, then any working object left unrenamed.
        for (const std::string& p : contents.deletions)
            if (!DeletePath(p)) fail(p);
        for (auto it = contents.created.rbegin(); it != contents.created.rend(); ++it)
            if (!DeletePath(*it)) fail(*it);
        if (ok && ::unlink(path.c_str()) != 0 && errno != ENOENT) fail(path);
        return ok;
    }
    // The moves are undone from the last one back, and each is marked once it has been judged,
    // put back or not. So when this recovery is killed, every later move is marked and the
    // earlier ones stand as the run left them: the first unmarked move is then judged by
    // what is on disk, and only a move whose new name alone is there has to be put back.
    // A move whose mark is lost must not be passed over unmarked: once an earlier move is put
    // back, its names could look as if it had been made.
    const int marks = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (marks < 0) {
        fail(path);
        return false;
    }
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{marks};
    // A line torn by a failed write would swallow the first mark: cut it off first.
    struct stat info = {};
    if (::fstat(marks, &info) != 0 ||
        (uint64_t(info.st_size) > contents.length && ::ftruncate(marks, off_t(contents.length)) != 0)) {
        fail(path);
        return false;
    }
    bool unsynced = false;
    for (size_t i = contents.moves.size(); i-- > 0;) {
        if (contents.undone[i]) continue;
        const std::string& from = contents.moves[i].first;
        const std::string& to = contents.moves[i].second;
        const bool made = Vexmoor::File::Exists(to.c_str()) != Vexmoor::File::KindNone &&
                          Vexmoor::File::Exists(from.c_str()) == Vexmoor::File::KindNone;
        if (made) {
            // The marks of the moves judged so far must be on disk before anything moves again.
            if (unsynced && ::fdatasync(marks) != 0) {
                fail(path);
                return false;
            }
            unsynced = false;
            // An earlier move cannot be judged while this one is still in place: stop here.
            if (!Vexmoor::File::Move(to.c_str(), from.c_str())) {
                fail(to);
                return false;
            }
            if (RecoveryHook() && !RecoveryHook()(i)) {
                fail(path);
                return false;
            }
        }
        if (!WriteAll(marks, "U " + std::to_string(i) + "\n") || (made && ::fdatasync(marks) != 0)) {
            fail(path);
            return false;
        }
        unsynced = !made;
    }
    if (unsynced && ::fdatasync(marks) != 0) {
        fail(path);
        return false;
    }
    for (auto it = contents.created.rbegin(); it != contents.created.rend(); ++it)
        if (!DeletePath(*it)) fail(*it);
    if (ok && ::unlink(path.c_str()) != 0 && errno != ENOENT) fail(path);
    return ok;
}
