// model: NextToken.
#include "model/NextToken.h"

#include "model/TextLines.h"

#include <cstring>

namespace
{
// Finds the word at or after p: sets *length and returns its start (at the terminator when none).
char* FindWord(char* p, std::size_t* length)
{
    while (*p != '\0' && IsWordSeparator(*p))
    {
        ++p;
    }
    char* q = p;
    while (*q != '\0' && !IsWordSeparator(*q))
    {
        ++q;
    }
    *length = static_cast<std::size_t>(q - p);
    return p;
}
} // namespace

char* NextToken(char* line)
{
    if (std::strlen(line) <= 2)
    {
        return line;
    }
    std::size_t keywordLength = 0;
    char* keyword = FindWord(line, &keywordLength);
    std::size_t secondLength = 0;
    char* second = FindWord(keyword + keywordLength, &secondLength);
    std::size_t thirdLength = 0;
    char* third = FindWord(second + secondLength, &thirdLength);

    // Both words lie behind their destination, so moving them forward never overwrites
    // what is still to be moved.
    std::memmove(line, second, secondLength);
    std::size_t length = secondLength;
    if (thirdLength > 0)
    {
        line[length++] = ' ';
        std::memmove(line + length, third, thirdLength);
        length += thirdLength;
    }
    line[length] = '\0';
    return line;
}
