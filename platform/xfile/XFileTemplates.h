// platform/xfile: declarations of the standard templates, as X text.
#pragma once

namespace xfile
{

// Template declarations in the text form: the standard ones and ProgressiveMesh (one Mesh child).
const char* StandardTemplateText();

} // namespace xfile
