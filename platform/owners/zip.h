#pragma once
// Owners of libzip's objects: one per type, so that no path frees one by hand. Apart from
// xml.h, so that a user of one library need not see the other's headers.

#include <zip.h>

#include <memory>

#include "platform/owners/deleter.h"

namespace owners {

// An archive, discarded unless closed first: zip_close writes it and frees it when it
// succeeds, so release the owner only then.
using ZipPtr = std::unique_ptr<zip_t, detail::Deleter<zip_discard>>;
// A source not yet handed to an archive (zip_file_add and zip_open_from_source take it when
// they succeed).
using ZipSourcePtr = std::unique_ptr<zip_source_t, detail::Deleter<zip_source_free>>;
// A member opened for reading.
using ZipFilePtr = std::unique_ptr<zip_file_t, detail::Deleter<zip_fclose>>;

// An error record, initialised when made and finished when it goes (which frees the text
// zip_error_strerror made for it).
class ZipError {
public:
    ZipError() { zip_error_init(&error_); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    ~ZipError() { zip_error_fini(&error_); }

    zip_error_t* get() { return &error_; }
    int code() { return zip_error_code_zip(&error_); }
    const char* text() { return zip_error_strerror(&error_); }

private:
    zip_error_t error_;
};

}  // namespace owners
