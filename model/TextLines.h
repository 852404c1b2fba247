// model: the text reading rules shared by the model file readers: a byte buffer read as text
// (CR LF reads as LF, Ctrl+Z ends the input), lines ended by the terminator chosen from the
// first characters, lines of at most kMaxLineLength characters, and numbers read from the
// start of a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

constexpr std::size_t kMaxLineLength = 254;

class TextLineReader
{
  public:
    // Reads [data, data + size) (not copied; it must outlive the reader). terminatorWindow is
    // how many characters decide the terminator: a line feed among them makes lines end at line
    // feeds, otherwise a carriage return among them makes them end at carriage returns. When
    // neither is among them (a first line longer than the window), the file's first line end
    // decides. A CR LF pair counts as a line feed.
    TextLineReader(const char* data, std::size_t size, std::size_t terminatorWindow);

    // The next line, without its terminator, at most kMaxLineLength characters; a longer line
    // comes in pieces. The view points into the buffer or into scratch, which must hold
    // kMaxLineLength bytes and stay untouched until the next call. False at the end of input.
    bool Next(std::string_view& line, char* scratch);
    // True when the line Next gave last was cut at kMaxLineLength and more of it follows.
    bool InsideLine() const { return terminator == '\n' ? position < lineNext : pieceCut; }
    // After a cut line: the whole line from the start of the piece Next gave last (`piece`) to
    // the line's end, straight from the buffer (a CR LF pair inside a line ended by carriage
    // returns stays two characters); the reading goes on after the line. Any other time, the
    // piece itself.
    std::string_view WholeLine(std::string_view piece)
    {
        return InsideLine() ? RestOfLine(piece.data()) : piece;
    }
    // After a cut line: the rest of it is skipped, so it is never read as lines of its own.
    void SkipRestOfLine()
    {
        if (InsideLine())
        {
            RestOfLine(nullptr);
        }
    }
    // Skips spaces, tabs, line ends, vertical tabs and form feeds.
    void SkipWhiteSpace();
    // Back to the start of the input.
    void Rewind();

    char Terminator() const { return terminator; }
    // Offset in the buffer of the next character to be read.
    std::size_t Position() const { return position; }
    // Where the input stops: the first Ctrl+Z, or the buffer's end.
    std::size_t End() const { return end; }
    // A reader of the lines in [from, to) of the same input by the same terminator, from its
    // start: from and to stand at line starts (or to at the input's end). Line-feed mode only,
    // where every line feed ends a line: a reader per part reads the lines this one would.
    TextLineReader Part(std::size_t from, std::size_t to) const
    {
        TextLineReader part = *this;
        part.data = data + from;
        part.end = to - from;
        part.Rewind();
        return part;
    }

  private:
    bool NextAtLineFeed(std::string_view& line);
    bool NextAtCarriageReturn(std::string_view& line, char* scratch);
    std::size_t CarriageReturnAfter(std::size_t from) const;
    // Inside a cut line: moves past its end and gives the line from pieceData (the last piece's
    // text, null when only skipping) to that end.
    std::string_view RestOfLine(const char* pieceData);

    const char* data;
    std::size_t end;      // the input stops here (first Ctrl+Z or the buffer's end)
    std::size_t position; // next character to read
    std::size_t lineEnd;  // line-feed mode: end of the current line's content, for pieces
    std::size_t lineNext; // line-feed mode: where the line after the current one starts
    // Carriage-return mode: where the last piece started, and whether it was cut.
    std::size_t pieceStart = 0;
    bool pieceCut = false;
    char terminator;
};

// Both passes of a reader run through here for every line, so it is inline.
inline bool TextLineReader::Next(std::string_view& line, char* scratch)
{
    if (terminator == '\n')
    {
        return NextAtLineFeed(line);
    }
    return NextAtCarriageReturn(line, scratch);
}

// Line feeds end lines, so a CR LF pair can only stand at a line's end: the text-mode line is
// the raw line without a final CR, and the buffer can be handed out as it is.
inline bool TextLineReader::NextAtLineFeed(std::string_view& line)
{
    if (position >= end)
    {
        return false;
    }
    if (position >= lineNext || position > lineEnd)
    {
        // A new line: find its end once, so that the pieces of a long line cost no new search.
        const void* feed = std::memchr(data + position, '\n', end - position);
        if (feed != nullptr)
        {
            lineEnd = static_cast<std::size_t>(static_cast<const char*>(feed) - data);
            lineNext = lineEnd + 1;
        }
        else
        {
            lineEnd = end;
            lineNext = end;
        }
        if (lineEnd > position && data[lineEnd - 1] == '\r' && lineNext > lineEnd)
        {
            --lineEnd;
        }
    }
    const std::size_t left = lineEnd - position;
    if (left > kMaxLineLength)
    {
        line = std::string_view(data + position, kMaxLineLength);
        position += kMaxLineLength;
    }
    else
    {
        line = std::string_view(data + position, left);
        position = lineNext;
    }
    return true;
}

// Copies a line into a writable, zero-terminated buffer of kMaxLineLength + 1 bytes.
void CopyLine(std::string_view line, char* out);

// Reads a floating-point number from the start of text (optional sign, digits, optional
// fraction, optional exponent) as a double, then stores it as a 32-bit float; 0 when text does
// not start with one, or when the number does not fit a 32-bit float (so no infinity or NaN
// ever comes out of a file).
float ReadFloatPrefix(const char* text, const char* textEnd);
// Reads an integer (optional sign and digits) from the start of text. Sets *valid to false
// (leaving it unchanged otherwise) when there is no number or it does not fit in 64 bits.
int64_t ReadIntegerPrefix(const char* text, const char* textEnd, bool* valid);

inline bool IsWordSeparator(char c)
{
    return c == ' ' || c == '\t';
}
