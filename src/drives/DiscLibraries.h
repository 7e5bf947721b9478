#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>
#include <udfread/udfread.h>

#include <string>

// The disc image and archive libraries, loaded when an image is first read or
// archives are first listed rather than when the program starts: they and
// what they pull in (compressors, XML, ICU) are about twenty libraries whose
// loading and relocation every ocat command would otherwise pay.
//
// Each library is a table of the functions we call, filled by dlsym once per
// process. The members take their types from the library's own header
// (decltype), so a call that does not fit the header does not compile, and
// their names from the functions, so calls read as calls of the library.
namespace ocat::disc {

#define OCAT_CDIO_FUNCTIONS(F)                                                                     \
    F(cdio_log_set_handler)                                                                        \
    F(_cdio_list_begin)                                                                            \
    F(_cdio_list_node_next)                                                                        \
    F(_cdio_list_node_data)

#define OCAT_ISO9660_FUNCTIONS(F)                                                                  \
    F(iso9660_open_ext)                                                                            \
    F(iso9660_close)                                                                               \
    F(iso9660_ifs_readdir)                                                                         \
    F(iso9660_filelist_free)                                                                       \
    F(iso9660_ifs_get_joliet_level)                                                                \
    F(iso9660_ifs_get_volume_id)                                                                   \
    F(iso9660_get_ltime)                                                                           \
    F(iso9660_get_dtime)

#define OCAT_UDFREAD_FUNCTIONS(F)                                                                  \
    F(udfread_init)                                                                                \
    F(udfread_open_input)                                                                          \
    F(udfread_close)                                                                               \
    F(udfread_get_volume_id)                                                                       \
    F(udfread_opendir)                                                                             \
    F(udfread_opendir_at)                                                                          \
    F(udfread_readdir)                                                                             \
    F(udfread_closedir)                                                                            \
    F(udfread_file_openat)                                                                         \
    F(udfread_file_close)                                                                          \
    F(udfread_file_size)                                                                           \
    F(udfread_file_lba)                                                                            \
    F(udfread_file_seek)                                                                           \
    F(udfread_file_read)

#define OCAT_ARCHIVE_FUNCTIONS(F)                                                                  \
    F(archive_read_new)                                                                            \
    F(archive_read_free)                                                                           \
    F(archive_read_support_filter_all)                                                             \
    F(archive_read_support_format_zip)                                                             \
    F(archive_read_support_format_7zip)                                                            \
    F(archive_read_support_format_tar)                                                             \
    F(archive_read_set_callback_data)                                                              \
    F(archive_read_set_read_callback)                                                              \
    F(archive_read_set_skip_callback)                                                              \
    F(archive_read_set_seek_callback)                                                              \
    F(archive_read_open1)                                                                          \
    F(archive_read_next_header)                                                                    \
    F(archive_set_error)                                                                           \
    F(archive_entry_pathname_utf8)                                                                 \
    F(archive_entry_pathname)                                                                      \
    F(archive_entry_filetype)                                                                      \
    F(archive_entry_symlink)                                                                       \
    F(archive_entry_size_is_set)                                                                   \
    F(archive_entry_size)                                                                          \
    F(archive_entry_mtime_is_set)                                                                  \
    F(archive_entry_mtime)                                                                         \
    F(archive_entry_mtime_nsec)

#define OCAT_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;

// ISO 9660 reading: libiso9660 and the lists and logging of libcdio under it.
struct IsoLibrary {
    OCAT_CDIO_FUNCTIONS(OCAT_LIBRARY_MEMBER)
    OCAT_ISO9660_FUNCTIONS(OCAT_LIBRARY_MEMBER)
};

// UDF reading: libudfread.
struct UdfLibrary {
    OCAT_UDFREAD_FUNCTIONS(OCAT_LIBRARY_MEMBER)
};

// Archive listing: libarchive.
struct ArchiveLibrary {
    OCAT_ARCHIVE_FUNCTIONS(OCAT_LIBRARY_MEMBER)
};

#undef OCAT_LIBRARY_MEMBER

// Each returns the library's table, loading it on the first call (safe from
// any thread; later calls only read). When it cannot be loaded, every call
// returns null and sets problem to a message naming the library and the
// Debian package that provides it.
const IsoLibrary* isoLibrary(std::string& problem);
const UdfLibrary* udfLibrary(std::string& problem);
const ArchiveLibrary* archiveLibrary(std::string& problem);

} // namespace ocat::disc
