// readers/poser: mapping the geometry paths that Poser files name (":Runtime:Geometries:x.obj",
// "Runtime\Geometries\x.obj", absolute paths from other machines) to files on this system.
// Paths here use '/' as separator; ':' and '\' in a Poser path are separators too.
#pragma once

#include <cstddef>

// Size of every path buffer of the reader: 259 characters and the terminator.
constexpr std::size_t kPoserPathSize = 260;

// The path text of a geometry line ("objFileGeom 0 0 :Runtime:x.obj", "figureResFile <path>"):
// the rest of the line after the keyword (and after the two numbers of "objFileGeom", when they
// are numbers), trimmed of blanks, tabs and line ends, with one pair of enclosing double quotes
// removed. Blanks inside
// are kept. Writes at most outSize bytes (terminator included) to `out`; returns 1 when a
// non-empty path fits, 0 otherwise (then `out` is empty).
int PoserPathText(const char* line, char* out, std::size_t outSize);

// Rewrites `line` (a geometry line; the buffer holds kPoserPathSize bytes) in place into the
// path it names under poserFolder: poserFolder, a '/', then the pieces of the path text joined
// by '/'. Empty pieces are skipped; an empty poserFolder gives a relative path. A result longer
// than 259 characters leaves the line empty. Returns `line`.
char* ResolvePoserPath(char* line, const char* poserFolder);

// Looks `path` ('/'-separated, absolute or relative to the current folder) up as a regular file:
// first exactly, then component by component ignoring ASCII letter case. On success writes the
// path as it exists on disk to `out` (outSize bytes) and returns 1; otherwise returns 0.
int FindFileIgnoringCase(const char* path, char* out, std::size_t outSize);

// The content folder of a document: the nearest ancestor of the document's folder (the folder
// itself first) that holds a folder named "Runtime" in any letter case. Writes it, absolute, to
// `out` and returns 1; returns 0 when no ancestor has one.
int FindContentFolder(const char* documentPath, char* out, std::size_t outSize);

// Finds the geometry file that a geometry line names. Candidates, in order, each tried exactly
// and ignoring case, and a missing ".obj" also as ".obz":
//   1. an absolute path as given (when it is one on this system);
//   2. the path under poserFolder (relative to the current folder when poserFolder is empty);
//   3. the path under the document's content folder (FindContentFolder);
//   4. the file name alone beside the document.
// Under 2 and 3 a path that holds a "Runtime" component after its start (an absolute path
// from another machine, for example) is also tried from that component on.
// Returns 1 with the found path in `out` (kPoserPathSize bytes); returns 0 with the bare file
// name in `out` (empty when the line names no path). contentFolder, when not null, is the
// document's content folder as FindContentFolder gave it ("" for none), so that a reader
// looking up many files finds it once.
int FindGeometryFile(const char* line, const char* documentPath, const char* poserFolder, char* out,
                     const char* contentFolder = nullptr);
