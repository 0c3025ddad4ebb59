// Arbitrary bytes as a .docx package, opened as a user opens one: the reader either builds a
// document or raises its Error. The bytes are handed over as an in-memory file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/component/error.h"
#include "platform/wordproc/model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const wordproc::Application app = wordproc::Application::create();
    const int fd = memfd_create("fuzz.docx", 0);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    if (written == size) {
        try {
            wordproc::Document document = app.Documents().Open("/proc/self/fd/" + std::to_string(fd));
            document.Close();
        } catch (const component::Error&) {
        }
    }
    close(fd);
    return 0;
}
