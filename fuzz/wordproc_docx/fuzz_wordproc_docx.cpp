// Arbitrary bytes as a .docx package: the reader either builds a document or raises its Error.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/component/error.h"
#include "platform/wordproc/builder.h"
#include "platform/wordproc/detail/docx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    wordproc::DocumentBuilder builder;
    try {
        wordproc::detail::readDocxMemory(std::string(reinterpret_cast<const char*>(data), size), "fuzz.docx", builder);
    } catch (const component::Error&) {
    }
    return 0;
}
