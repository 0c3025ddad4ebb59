// The main of a fuzz target in a test build: runs the target's LLVMFuzzerTestOneInput over every
// file of the folders (and the files) it is given, as the fuzzer would run one input, so that
// the seeds and every crash input ever found are tried by each test run. A crash, a sanitizer
// report or a trap of the target fails the run; a folder that does not exist holds no inputs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

// The regular files of a folder, below it at any depth, in name order (a stable order makes a
// failure repeat as it was seen); a file given by itself is its own list.
std::vector<fs::path> inputsOf(const fs::path& where) {
    std::vector<fs::path> files;
    std::error_code error;
    if (fs::is_regular_file(where, error)) return {where};
    if (!fs::is_directory(where, error)) return files;
    for (fs::recursive_directory_iterator it(where, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long count = 0;
    for (int i = 1; i < argc; ++i) {
        for (const fs::path& file : inputsOf(argv[i])) {
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
                return 1;
            }
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // Named before it runs: a crash leaves the name of its input as the last line.
            std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
            // A copy of its own, as the fuzzer gives it: a read past the end is seen.
            std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
            static std::uint8_t none;  // an empty input still comes with a valid pointer
            LLVMFuzzerTestOneInput(input.empty() ? &none : input.data(), input.size());
            ++count;
        }
    }
    std::fprintf(stderr, "replay: %ld inputs ran\n", count);
    return 0;
}
