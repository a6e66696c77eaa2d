#ifndef PELM_STAGING_H
#define PELM_STAGING_H

#include <QString>
#include <QStringList>

#include <optional>

namespace pelm {

/* Names of the entries of the zip archive at `path`, from its central directory
   (zip64 included), in directory order; nullopt when the file cannot be read or
   its end-of-central-directory record, offsets, sizes or counts do not fit what
   the file holds. Names are decoded as UTF-8 when flagged so, else as Latin-1.
   An entry whose extra field holds Unicode-path blocks (0x7075), under whose
   name an extractor may unpack it instead, is followed by their UTF-8 names,
   whatever their version and checksum. */
std::optional<QStringList> zipEntryNames(const QString &path);

/* Whether unpacking an entry called `name` would write outside the directory it
   is unpacked into: the name is absolute, or one of its components (split at
   '/' and '\\') is "..". */
bool entryEscapes(const QString &name);

/* Whether the symbolic link at `root`/`link` (a path relative to `root`) leads
   outside `root` when it is followed inside the tree, link by link as the
   system would: an absolute target, a ".." above `root`, or more than 40 links
   in a row count as outside. Components missing from the tree are taken as
   plain names. */
bool linkEscapes(const QString &root, const QString &link);

/* Relative paths of the symbolic links under `root` that lead outside it, in
   directory order; links are not followed while walking. */
QStringList escapingLinks(const QString &root);

/* Moves the tree under `from` into `to` by renames: a directory that exists on
   both sides (as a directory, not a link) is merged, anything else in `to` with
   the name of an entry of `from` is first renamed into `backup` (an existing,
   empty directory on the same file system). Nothing is copied and no link of
   `to` is followed, except the links at the top of `to` named in
   `throughLinks` that lead to a directory: those are merged as that directory.
   When a rename fails, the renames done so far are undone in reverse order,
   `error` gets "cannot replace <path>: <reason>" and the result is false. */
bool moveIntoPlace(const QString &from, const QString &to, const QString &backup, QString *error,
                   const QStringList &throughLinks = {});

/* Removes the file, link or directory tree at `path` without following links;
   directories of the tree that deny their owner reading, writing or searching
   are opened to the owner first. 0, or the errno of the first step that failed
   (the removal stops there). */
int removeTree(const QString &path);

/* Removes the staging directories that interrupted updates left in `parent`:
   entries named ".quor-update-" and six letters or digits that are directories
   (not links) owned by the effective user and hold nothing but "new", "old" and
   "installed". One whose "old" holds files while "installed" is missing (an
   update killed while moving files into place) is kept: those files are the
   only copy of what it replaced. Returns one line per directory found, saying
   what became of it ("removed <path>, ...", "kept <path>: ...", "cannot remove
   <path>: <reason>"). Only to be called by the holder of the update lock. */
QStringList removeStaleStaging(const QString &parent);

} // namespace pelm

#endif
