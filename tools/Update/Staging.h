#ifndef PELM_STAGING_H
#define PELM_STAGING_H

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace pelm {

/* Names of the entries of the zip archive at `path`, from its central directory
   (zip64 included), in directory order; nullopt when the file cannot be read or
   its end-of-central-directory record, offsets, sizes or counts do not fit what
   the file holds. Names are decoded as UTF-8 when flagged so, else as Latin-1.
   An entry whose extra field holds Unicode-path blocks (0x7075), under whose
   name an extractor may unpack it instead, is followed by their UTF-8 names,
   whatever their version and checksum. `stored`, when given, gets the stored
   names as bytes, the names unzip -UU creates, in the same order. */
std::optional<QStringList> zipEntryNames(const QString &path, QList<QByteArray> *stored = nullptr);

/* The first of the `stored` entry names (bytes) that cannot be created under
   `directory` (which need not exist yet; its nearest existing ancestor gives
   the file system's limit): a component longer than the file system allows,
   or a path longer than the system's. */
std::optional<QByteArray> nameTooLong(const QString &directory, const QList<QByteArray> &stored);

/* What a file system ran short of when a write under `path` failed with the
   errno `error` (0 when only the writer's failure is known): Inodes when it
   has no free inode left, Space when it has less than 1 MiB free or the error
   is ENOSPC or EDQUOT, None otherwise. */
enum class Shortage { None, Space, Inodes };
Shortage diskShortage(const QString &path, int error);

/* The bytes of the file name `path` and back. A name that is not in the
   locale's encoding (Latin-1 bytes on a UTF-8 system) keeps its bytes: those
   that do not decode stand as the lone surrogates U+DC80 to U+DCFF, so that
   decodedName(encodedName(p)) == p and every byte string survives. */
QByteArray encodedName(const QString &path);
QString decodedName(const QByteArray &name);

/* Whether unpacking an entry called `name` would write outside the directory it
   is unpacked into: the name is absolute, or one of its components (split at
   '/' and '\\') is "..". */
bool entryEscapes(const QString &name);

/* Whether the symbolic link at `root`/`link` (a path relative to `root`) leads
   outside `root` when it is followed inside the tree, link by link as the
   system would: an absolute target, a ".." above `root`, or more than 40 links
   in a row count as outside, and so does a link or directory on the way that
   cannot be read. Components missing from the tree are taken as plain names. */
bool linkEscapes(const QString &root, const QString &link);

/* What openTree() found under a root: relative paths, parents before their
   entries, and the directories it had to open to their owner with the modes
   they were stored with. */
struct TreeListing {
    QStringList directories, files, links;
    std::vector<std::pair<QString, unsigned>> opened;
};

/*
  Lists the tree under `root` without following links, failing closed: when an
  entry cannot be examined or a directory cannot be listed, the result is
  nullopt and `error` says "cannot read <relative path>: <reason>" (nothing is
  skipped). A directory whose mode denies its owner reading, writing or
  searching is first opened to the owner (u+rwx), so that what it holds can be
  checked and renamed; its stored mode is kept in `opened`, to be given back
  once the tree has been moved (see planMove()). Entries other than files,
  directories and links count as files.
*/
std::optional<TreeListing> openTree(const QString &root, QString *error);

/* The `links` (relative to `root`, as openTree() lists them) that lead outside
   `root` (linkEscapes()), in the order given. */
QStringList escapingLinks(const QString &root, const QStringList &links);

/* What tells an entry apart from any other put in its place: device, inode
   and modification time, which a rename keeps and an edit in place (of a
   directory: an entry added or removed) changes, and for a file or link its
   size. All zero: not known. */
struct EntryId {
    quint64 device = 0, inode = 0;
    qint64 size = 0, modified = 0;
    bool operator==(const EntryId &) const = default;
};

/* One rename of a move into place: `source` (relative to the unpacked tree)
   replaces `target` (relative to the installation root); when `backup` >= 0
   the entry that was at `target` is first renamed to "<backup dir>/<backup>".
   `moved` is the entry the step puts at `target`, `replaced` the one it keeps
   as the backup, as planMove() found them. */
struct MoveStep {
    QString source, target;
    int backup = -1;
    EntryId moved, replaced;
};

/*
  Everything a move into place does, fixed before its first rename, and what
  the journal of a staging directory holds: the steps in order; the stored
  modes to give back afterwards to directories that were opened to their owner
  (relative to the root); the downloaded archive's temporary name and its name
  (both in the root, or empty), renamed last.
*/
struct MovePlan {
    std::vector<MoveStep> steps;
    std::vector<std::pair<QString, unsigned>> modes;
    QString archiveTemporary, archive;
};

/*
  Plans moving the tree under `from` into `to`: a directory that exists on
  both sides (as a directory, not a link) is merged, anything else in `to` with
  the name of an entry of `from` is replaced (and kept as a backup). A link of
  `to` is never followed, except for the top-level names in `aliases`, which
  stand for the top-level directory they map to (a link at the top of `to`
  that leads there): their entries are merged into that directory, and the
  targets name it, not the link. `opened` (from openTree() of `from`) becomes
  the plan's modes where those directories land. An installed directory that
  is merged into but denies its owner reading, writing or searching (closed by
  an earlier update) is opened to its owner (u+rwx) here, and its mode joins
  the plan's modes, given back by finishMove() or rollBack(); on failure it is
  given back at once. nullopt, with `error` set,
  when an entry of either side cannot be examined or listed, or when two
  entries would land on one path or one under the other (a directory and a
  link to it both in `from`): undoing such a move could not put back what the
  first had replaced, so it is refused before any rename.
*/
std::optional<MovePlan> planMove(const QString &from, const QString &to, const QMap<QString, QString> &aliases,
                                 const std::vector<std::pair<QString, unsigned>> &opened, QString *error);

/*
  Carries out `plan` with absolute paths: `from` the unpacked tree, `to` the
  installation root, `backupDir` an existing empty directory on the same file
  system. `afterRename`, when given, is called after every rename with their
  count so far. When a rename fails, `error` gets "cannot replace <shown>:
  <reason>" (<shown> is the target under `shownTo` instead of `to`) and the
  renames done are undone (rollBack()); false. The modes and the archive are
  left to finishMove().
*/
bool performMove(const MovePlan &plan, const QString &from, const QString &to, const QString &backupDir,
                 const QString &shownTo, QString *error, const std::function<void(int)> &afterRename = {});

/* Undoes whatever part of `plan` was done, seen from the file system alone,
   last step first, then gives the installed directories that planMove()
   opened their modes back, so that it may be repeated after an interruption.
   A target is taken back only while it is still the entry the step moved
   there (its EntryId); a backup is put back only where nothing occupies its
   place (also where the user deleted what the step had moved in) and the
   directory that held it is still there. What occupies it otherwise, the
   user's change or a later update's file, is never touched: that target is
   added to `left` and its backup stays, and so where its directory is gone. 0, or
   the errno of the step that failed. */
int rollBack(const MovePlan &plan, const QString &from, const QString &to, const QString &backupDir,
             QStringList *left = nullptr);

/* Whether every rename of `plan`'s steps has been done: each source is gone
   from `from`, its target is in `to` and its backup, if any, in `backupDir`. */
bool moveDone(const MovePlan &plan, const QString &from, const QString &to, const QString &backupDir);

/* After all steps: gives the opened directories their stored modes and renames
   the archive into place when its temporary file is still there; each part
   may be repeated. A mode's path that is not a directory (a link) is not
   followed: ENOTDIR. 0, or the errno of the first part that failed. */
int finishMove(const MovePlan &plan, const QString &to, int *renames = nullptr);

/* The journal "journal" of the staging directory `staging`: written whole to a
   temporary name, flushed and renamed, so that it exists complete or not at
   all. readJournal() refuses (nullopt) a journal that is not whole, that names
   a path with an empty, "." or ".." component, two steps on one path or one
   under another, one backup twice, or an archive other than a download of
   ours renamed to a plain name: none of those comes from planMove(), nor a
   journal of another format. writeJournal() leaves errno set on failure. */
bool writeJournal(const QString &staging, const MovePlan &plan, QString *error);
std::optional<MovePlan> readJournal(const QString &staging);

/* Flushes to disk the files and directories of `listing` under `root`, and
   `root` itself (the whole file system where a file cannot be opened). */
bool flushTree(const QString &root, const TreeListing &listing);

/* Flushes the directory `path` (its entries' names). */
bool flushDirectory(const QString &path);

/* Moves the tree under `from` into `to` in one go: planMove() with `to`'s
   top-level links named in `throughLinks` that lead to a directory as
   aliases of it, then performMove() with `backup` as the backup directory.
   On failure the renames done are undone and `error` says why. */
bool moveIntoPlace(const QString &from, const QString &to, const QString &backup, QString *error,
                   const QStringList &throughLinks = {});

/* Removes the file, link or directory tree at `path` without following links;
   directories of the tree that deny their owner reading, writing or searching
   are opened to the owner first. 0, or the errno of the first step that failed
   (the removal stops there). */
int removeTree(const QString &path);

/* Removes the staging directory `staging` once nothing in it is needed to
   undo a move: first marks it "installed" and removes its journal (flushed),
   then "old" and "new", then the rest, so that a removal cut short never
   leaves a journal beside part of the staged copies. 0, or the errno of the
   first step that failed. */
int retireStaging(const QString &staging);

/*
  Clears what interrupted updates left in `parent`; only to be called by the
  holder of the update lock. Staging directories: entries named ".quor-update-"
  and six letters or digits that are directories (not links) owned by the
  effective user and hold nothing but "new", "old", "installed", "journal" and
  "journal.tmp". One with a journal and no "installed" mark was interrupted
  while moving files into place: when all its renames were done the move is
  finished (rolled forward), otherwise every rename done is undone (rolled
  back, see rollBack()), so that the installation holds one whole version;
  then it is removed. When a backup could not go back because something else
  took its place since, the journal goes and the directory is kept for that
  backup. One whose journal cannot be read, whose "new" or "old" is not a
  directory, or whose journal names a path reached through a link or a file
  (a move plans none) is kept untouched. One without a journal whose "old" holds files (left by an earlier
  updater) is kept: those files are the only copy of what it replaced. Any
  other is removed. Downloads: regular files named ".quor-download-" and six
  letters or digits owned by the effective user are removed. Returns one line
  per entry found, saying what became of it ("removed <path>, ...", "rolled
  back ...", "rolled forward ...", "kept <path>: ...", "cannot ...").
*/
QStringList removeStaleStaging(const QString &parent);

/* Drops the journal of every staging directory in `parent` other than `own`
   that removeStaleStaging() kept with one (a move it could not finish or
   undo): to be called by the lock's holder just before it moves a newer
   version in, as from then on no such journal describes the installation and
   undoing it would mix versions. The directory stays, holding its copies.
   One line per journal dropped ("dropped the journal of <path>: ..."). */
QStringList dropKeptJournals(const QString &parent, const QString &own);

} // namespace pelm

#endif
