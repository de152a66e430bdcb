// Applies a parsed form layout to a form while it is constructed.
#pragma once

#include <string_view>

#include "platform/core/form_layout.h"

class TForm;

// Sets the form's properties, creates its components with theirs, fills in
// the form's published fields and binds its handlers, then tells the form it
// is loaded. Throws EReadError naming the component, the property and the
// line of `resourceName` that cannot be applied.
void LoadFormLayout(TForm& form, std::string_view resourceName, const LayoutObject& layout);
