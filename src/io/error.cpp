// The reason of the calling thread's last failed load or save.
#include <kiv/image.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "io/io_internal.h"

namespace {

constexpr size_t kMessageRoom = sizeof(tKivLastError::message);

thread_local tKivLastError t_last;

}  // namespace

CKivKeptError::CKivKeptError() : kept(t_last) {}
void CKivKeptError::Restore() const { t_last = kept; }

namespace {

// Appends text to the message at *used, cut at the end of the room.
void Append(char* message, size_t* used, const char* text) {
    while (*text != '\0' && *used + 1 < kMessageRoom) message[(*used)++] = *text++;
    message[*used] = '\0';
}

// The name between single quotes, control characters escaped, so that the message stays one line.
void AppendName(char* message, size_t* used, const char* name) {
    Append(message, used, "'");
    for (const unsigned char* p =
             reinterpret_cast<const unsigned char*>(name != nullptr ? name : "");
         *p != '\0'; ++p) {
        char escaped[8];
        if (*p == '\n') {
            std::strcpy(escaped, "\\n");
        } else if (*p == '\t') {
            std::strcpy(escaped, "\\t");
        } else if (*p < 0x20 || *p == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02x", *p);
        } else {
            escaped[0] = static_cast<char>(*p);
            escaped[1] = '\0';
        }
        Append(message, used, escaped);
    }
    Append(message, used, "'");
}

// Codec texts may end in a line break or carry one inside; a message is one line.
void FlattenLines(char* text) {
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' '))
        text[--n] = '\0';
    for (char* p = text; *p != '\0'; ++p) {
        if (static_cast<unsigned char>(*p) < 0x20) *p = ' ';
    }
}

void Record(eKivError code, int error, const char* prefix, const char* name, const char* middle,
            const char* text) {
    tKivLastError& last = t_last;
    last.code = code;
    last.error = error;
    size_t used = 0;
    last.message[0] = '\0';
    Append(last.message, &used, prefix);
    AppendName(last.message, &used, name);
    Append(last.message, &used, middle);
    Append(last.message, &used, text);
}

// The system's text for an errno value (the thread-safe form).
const char* ErrorText(int error, char* buffer, size_t size) {
    return strerror_r(error, buffer, size);
}

}  // namespace

bool kivFail(eKivError code, const char* name, const char* format, ...) {
    char text[kMessageRoom];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    FlattenLines(text);
    Record(code, 0, "", name, ": ", text);
    return false;
}

bool kivFailOpen(const char* name, int error) {
    char buffer[256];
    Record(kivErrorOpen, error, "cannot open ", name, ": ",
           ErrorText(error, buffer, sizeof buffer));
    return false;
}

bool kivFailWrite(const char* name, int error) {
    char buffer[256];
    Record(kivErrorWrite, error, "", name, ": write failed: ",
           error != 0 ? ErrorText(error, buffer, sizeof buffer) : "the file is incomplete");
    return false;
}

bool kivFailMemory(const char* name) { return kivFail(kivErrorMemory, name, "not enough memory"); }

eKivError kivLastError() { return t_last.code; }

const char* kivLastErrorMessage() { return t_last.message; }

int kivLastErrno() { return t_last.error; }
