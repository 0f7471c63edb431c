/*
 * Answers Windows-style questions about the machine and the process from Linux sources: sysconf,
 * uname, files under /proc and the locale environment variables. Nothing read from the system is
 * cached, so a later call sees later figures; the one piece of shared state is the processor count
 * set for tests. Most failures come back as zero, FALSE or an empty string, but an unknown
 * processor count becomes 1 and an unknown language becomes English.
 */
#include "Source/Platform/System.h"

#include "Source/Platform/Time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>
#include <unistd.h>

namespace Platform {

namespace {
// Zero means no override. It is a plain variable without a lock, so set it while no other thread
// is asking.
DWORD testProcessorCount = 0;
}

void SetTestProcessorCount(DWORD count) { testProcessorCount = count; }

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The caller fills in the size field before the call. On success the whole record is
    // overwritten, which leaves szCSDVersion empty.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) return FALSE;
    *info = OSVERSIONINFOA{sizeof(OSVERSIONINFOA), 10, 0, 19045, 2, {}};
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    if (testProcessorCount != 0) {
        info->dwNumberOfProcessors = testProcessorCount;
        return;
    }
    // sysconf gives -1 when it cannot tell; reporting 1 then keeps callers that divide by the
    // count or size arrays with it away from zero.
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = count > 0 ? static_cast<DWORD>(count) : 1;
}

std::string GetOsDescription() {
    struct utsname name;
    if (uname(&name) != 0) return {};
    return std::string(name.sysname) + " " + name.release + " " + name.version + " " + name.machine;
}

DWORD GetModuleFileNameW(void*, WCHAR* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) return 0;
    char path[4096];
    // readlink adds no terminator, so one byte is held back for the zero stored below.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        buffer[0] = 0;
        return 0;
    }
    path[length] = 0;
    std::u16string wide;
    ClipboardUtf8ToUtf16(path, static_cast<size_t>(length), wide, size - 1);
    // Bounds the copy by the buffer whatever the length of the converted text: with size 10, at
    // most 9 units are copied and the zero lands at index 9 or before.
    size_t units = wide.size() < size - 1 ? wide.size() : size - 1;
    std::memcpy(buffer, wide.data(), units * sizeof(WCHAR));
    buffer[units] = 0;
    return static_cast<DWORD>(units);
}

// A prefix counts only when the name ends there or goes on with '_', '.' or '@': "de_DE.UTF-8"
// gives German, while "den" matches nothing and gives English. The result is a string literal, so
// the caller must not free it.
const char* LanguageNameOfLocale(const char* name) {
    static const struct {
        const char* prefix;
        const char* language;
    } table[] = {{"ja", "Japanese"}, {"ko", "Korean"},  {"zh", "Chinese"},    {"de", "German"},
                 {"fr", "French"},   {"es", "Spanish"}, {"it", "Italian"},    {"pt", "Portuguese"},
                 {"ru", "Russian"},  {"nl", "Dutch"},   {"pl", "Polish"},     {"en", "English"}};
    if (name == nullptr) return "English";
    for (const auto& entry : table) {
        size_t n = std::strlen(entry.prefix);
        if (std::strncmp(name, entry.prefix, n) == 0 && (name[n] == 0 || name[n] == '_' || name[n] == '.' ||
                                                          name[n] == '@'))
            return entry.language;
    }
    return "English";
}

int GetLocaleInfoA(DWORD, DWORD type, char* buffer, int size) {
    if (type != LOCALE_SENGLANGUAGE || buffer == nullptr || size <= 0) return 0;
    const char* name = nullptr;
    // The first variable that is set and not empty decides, even if its language is not in the
    // table. An empty LC_ALL is passed over, so LANG can still be reached.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != 0) {
            name = value;
            break;
        }
    }
    const char* language = LanguageNameOfLocale(name);
    size_t length = std::strlen(language);
    // A name that does not fit is not cut: "Japanese" needs 9 bytes, and with 8 the buffer stays
    // untouched and the result is 0.
    if (length + 1 > static_cast<size_t>(size)) return 0;
    std::memcpy(buffer, language, length + 1);
    return static_cast<int>(length + 1);
}

namespace {

// The "MemAvailable:" line of /proc/meminfo in bytes; false when absent.
bool ReadMemAvailable(ULONGLONG& bytes) {
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr) return false;
    char line[256];
    bool found = false;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kib = 0;
        // Gives 1 only when the label matches and a number follows; other lines give 0 and the
        // loop goes on.
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
            bytes = static_cast<ULONGLONG>(kib) * 1024;
            found = true;
            break;
        }
    }
    std::fclose(file);
    return found;
}

}  // namespace

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    long pageSize = sysconf(_SC_PAGESIZE);
    long total = sysconf(_SC_PHYS_PAGES);
    if (status == nullptr || pageSize <= 0 || total <= 0) return 0;
    ULONGLONG available = 0;
    if (!ReadMemAvailable(available)) {
        long pages = sysconf(_SC_AVPHYS_PAGES);
        // Zero free pages is a valid answer; only a negative value means failure.
        if (pages < 0) return 0;
        available = static_cast<ULONGLONG>(pages) * static_cast<ULONGLONG>(pageSize);
    }
    // Both fields are written only after every query has succeeded, so a failed call leaves the
    // record as it was. dwLength is neither read nor set.
    status->ullTotalPhys = static_cast<ULONGLONG>(total) * static_cast<ULONGLONG>(pageSize);
    status->ullAvailPhys = available;
    return 1;
}

BOOL GetProcessMemoryInfo(PROCESS_MEMORY_COUNTERS* counters, DWORD size) {
    if (counters == nullptr || size < sizeof(PROCESS_MEMORY_COUNTERS)) return 0;
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    // Either of the two can fail alone, so the file may be open here and has to be closed before
    // leaving.
    if (file == nullptr || pageSize <= 0) {
        if (file != nullptr) std::fclose(file);
        return 0;
    }
    unsigned long long pages = 0, resident = 0;
    // The first two numbers of statm are the total and the resident size, both in pages; the first
    // is read only to reach the second.
    const bool read = std::fscanf(file, "%llu %llu", &pages, &resident) == 2;
    std::fclose(file);
    if (!read) return 0;
    counters->WorkingSetSize = static_cast<ULONGLONG>(resident * static_cast<unsigned long long>(pageSize));
    return 1;
}

}  // namespace Platform
