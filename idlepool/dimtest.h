#pragma once
// The interface definition of the DimTest class: an empty default interface; the class also
// implements component::ObjectControl and refuses pooling.

#include "platform/component/object_control.h"

namespace idlepool {

inline constexpr const char* kDimTestClassId = "{A3C5E1F2-7B64-4D09-8E2A-5F1C9B7D3A60}";
inline constexpr const char* kDimTestInterfaceId = "{A3C5E1F2-7B64-4D09-8E2A-5F1C9B7D3A61}";
inline constexpr const char* kIdlepoolTypeLibraryId = "{A3C5E1F2-7B64-4D09-8E2A-5F1C9B7D3A62}";

// The default interface: no methods, no properties.
class _DimTest : public virtual component::Object {};

}  // namespace idlepool
