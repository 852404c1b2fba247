// readers/poser: a Poser scene, figure, prop or hair file (plain or gzip-compressed) read line
// by line into an ordered list of actors.
#pragma once

#include "model/PtrList.h"
#include "model/ViewerObject.h"
#include "readers/poser/PoserActor.h"

#include <cstddef>
#include <string>
#include <vector>

// The reader's section context: which kind of top-level block the lines belong to. Only Prop
// lets lines through to the current actor.
enum class PoserSection
{
    None,
    FigureResFile,
    Prop,
    Doc,
    Version,
    Other, // a light, camera, control prop or magnet deformer
};

class PoserDocument : public ViewerObject
{
  public:
    PoserDocument() = default;
    // Deletes every actor, then the list.
    ~PoserDocument() override;

    // Reads the file at documentPath. 0 when no file or folder exists there (nothing read);
    // 1 otherwise, also when it cannot be read or holds nothing the reader understands (then
    // there are no actors). Geometry files are looked up as FindGeometryFile says (poserFolder
    // may be empty or null); one question box names each distinct geometry file not found.
    int Read(const char* documentPath, const char* poserFolder);

    // The reader's core on the file's text in [text, text + size) (already inflated): as Read
    // after the file was loaded. documentPath (may be empty) is where geometry beside the
    // document and the content folder are looked for. Always 1.
    int ReadText(const char* text, std::size_t size, const char* documentPath,
                 const char* poserFolder);

    // Makes the actor named by NextToken of the keyword line current, creating and appending it
    // when no actor has that name (compared exactly). A line without a name selects none.
    // The line is changed in place.
    void SelectActor(char* line);

    // The actor with this exact name, or null.
    PoserActor* FindActor(const char* actorName) const;

    PoserActor* currentActor = nullptr; // not owned
    PtrList actors{10};                 // owns its PoserActors, in order of first mention

  private:
    struct Reading;
    void ReadLine(Reading& reading, char* line);
    // Finds the geometry a line names (into path, kPoserPathSize bytes); asks about a missing
    // file once per name. 1 when found.
    int FindGeometry(Reading& reading, const char* line, char* path);
};
