// The product's type code as the install scripts test it.
#pragma once

#include <string>

// "{ProductTypeCode}" of the product definitions, or "{ProductCode}" (main symbol table, then the
// product definitions) when that is missing or empty.
std::string GetProductTypeCode();
