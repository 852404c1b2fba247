// model: the text reading rules shared by the model file readers: a byte buffer read as text
// (CR LF reads as LF, Ctrl+Z ends the input), lines ended by the terminator chosen from the
// first characters, lines of at most kMaxLineLength characters, and numbers read from the
// start of a word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr std::size_t kMaxLineLength = 254;

class TextLineReader
{
public:
    // Reads [data, data + size) (not copied; it must outlive the reader). terminatorWindow is
    // how many characters decide the terminator: a line feed among them makes lines end at line
    // feeds, otherwise they end at carriage returns.
    TextLineReader(const char* data, std::size_t size, std::size_t terminatorWindow);

    // The next line, without its terminator, at most kMaxLineLength characters; a longer line
    // comes in pieces. The view points into the buffer or into scratch, which must hold
    // kMaxLineLength bytes and stay untouched until the next call. False at the end of input.
    bool Next(std::string_view& line, char* scratch);
    // Skips spaces, tabs, line ends, vertical tabs and form feeds.
    void SkipWhiteSpace();
    // Back to the start of the input.
    void Rewind();

    char Terminator() const { return terminator; }
    // Offset in the buffer of the next character to be read.
    std::size_t Position() const { return position; }

private:
    bool NextAtLineFeed(std::string_view& line);
    bool NextAtCarriageReturn(std::string_view& line, char* scratch);

    const char* data;
    std::size_t end;      // the input stops here (first Ctrl+Z or the buffer's end)
    std::size_t position; // next character to read
    std::size_t lineEnd;  // line-feed mode: end of the current line's content, for pieces
    std::size_t lineNext; // line-feed mode: where the line after the current one starts
    char terminator;
};

// Copies a line into a writable, zero-terminated buffer of kMaxLineLength + 1 bytes.
void CopyLine(std::string_view line, char* out);

// Reads a floating-point number from the start of text (optional sign, digits, optional
// fraction, optional exponent); 0 when text does not start with one, or when the number does
// not fit a 32-bit float (so no infinity or NaN ever comes out of a file).
float ReadFloatPrefix(const char* text, const char* textEnd);
// Reads an integer (optional sign and digits) from the start of text. Sets *valid to false
// (leaving it unchanged otherwise) when there is no number or it does not fit in 64 bits.
int64_t ReadIntegerPrefix(const char* text, const char* textEnd, bool* valid);

inline bool IsWordSeparator(char c)
{
    return c == ' ' || c == '\t';
}
