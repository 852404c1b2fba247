// model: picks the name out of a keyword line, in place.
#pragma once

// Replaces a zero-terminated, writable line by its second word, joined by one space to its third
// word when there is one; words are separated by runs of spaces and tabs only (a final carriage
// return stays part of the last word). A line of 2 characters or fewer is left unchanged; a longer
// line with no second word becomes empty. Returns line.
char* NextToken(char* line);
