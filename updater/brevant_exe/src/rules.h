/* The installer's rules that need no file, window or registry: testable as
   they are. Texts the functions return are heap-allocated (free them). */
#pragma once

#include "brevant.h"

#include <shlobj.h>

/* Tokens separated by blanks and tabs; "-x" and "/x" are options (auto,
   silent); a double quote runs to the next one; the last other token is the
   destination, without a trailing backslash. Tokens over 255 characters are
   ignored. */
void ParseCommandLine(const wchar_t *command_line, unsigned *flags, wchar_t (&dst)[MAX_PATH]);

/* Splits text at every separator into at most max_pieces pieces (copied
   into pieces[], each at most piece_size - 1 characters); returns the number
   of pieces, or -1 when there are more pieces or a piece is too long. */
int SplitText(const wchar_t *text, wchar_t separator, wchar_t (*pieces)[1024], int max_pieces);

/* Resolves a folder token ("%DESKTOP%\..." etc.) for the user type; the
   known-folder lookup is given so that tests can stand in for it. */
typedef BOOL (*known_folder_fn)(const GUID *id, wchar_t (&path)[MAX_PATH]);
BOOL ChangeCompletePath(const wchar_t *value, int user_type, known_folder_fn known_folder, wchar_t (&out)[MAX_PATH],
                        wchar_t *folder = nullptr /* MAX_PATH: the known folder itself */);

/* folder joined with a relative path that stays inside it: no drive, root or
   colon, no ".." above the folder, no name made only of dots and blanks (the
   system trims those into something else); "." and ".." are resolved. FALSE,
   out empty, for anything else, for the folder itself, or when too long. */
BOOL JoinInside(const wchar_t *folder, const wchar_t *relative, wchar_t (&out)[MAX_PATH]);
/* The same for a path that must lie inside folder (an absolute one). */
BOOL PathInsideFolder(const wchar_t *folder, const wchar_t *path, wchar_t (&out)[MAX_PATH]);

/* The text in double quotes when it holds a blank; FALSE when out (size
   characters) cannot hold it. */
BOOL QuoteSpaces(const wchar_t *text, wchar_t *out, size_t size);

/* One info-file line into the record. Returns FALSE when the reading must
   fail (result 2); comments and malformed "key=value" lines are skipped. */
BOOL ParseInfoLine(const wchar_t *line, install_info *info, int user_type, known_folder_fn known_folder);

/* The whole info file, as read from disk: lines of at most 1023 bytes in the
   ANSI code page, each cut at its first CR or LF; a Ctrl-Z ends the text, as
   text mode does. FALSE (result 2) for a longer line, a NUL byte, an encoding
   the code page cannot read (UTF-16, UTF-8 with its mark, invalid bytes), or
   a line the record refuses. */
BOOL ParseInfoText(const char *bytes, size_t size, install_info *info, int user_type, known_folder_fn known_folder);

/* Every "%DSTPATH%" replaced by dst, left to right, never inside what was inserted. */
wchar_t *ReplaceDstPath(const wchar_t *text, const wchar_t *dst);

/* The target test on a version already read from JR_IDX.DAT. */
BOOL VersionMatchesTargets(double version, const list *targets);

/* The parameter text of a program run: words split at blanks outside ' or "
   quotes, %DSTPATH% replaced, quoted when they hold a blank. FALSE when a
   word or the whole text is too long. */
BOOL BuildParameterText(const wchar_t *parameters, const wchar_t *dst, wchar_t (&out)[520]);

/* "INSTALLED" with id added at the end, each id once, first occurrence kept. */
wchar_t *MergeInstalled(const wchar_t *value, const wchar_t *id);

/* The update.log line (without its line end): date, id, the comment before
   and after its first "/". */
BOOL BuildUpdateLogLine(const SYSTEMTIME *date, const wchar_t *id, const wchar_t *comment, wchar_t (&out)[1024]);
