#pragma once
// The lookups and updates the lookup tests time.

#include <string>

#include "xmlservice/document.h"

namespace benchmill {

// The ID every lookup test looks for.
inline constexpr const char* kPersonaId = "p8";

// The text of the PERSONA selected by its persid attribute.
std::string FindPersonaByXPath(const xmlservice::Document& document);
// The text of the element whose ID is "p8".
std::string FindPersonaById(const xmlservice::Document& document);
// The number of elements anywhere whose text is MACBETH.
long CountSpeakersGeneral(const xmlservice::Document& document);
// The number of speakers at the play's fixed path whose text is MACBETH.
long CountSpeakersSpecific(const xmlservice::Document& document);
// Set the element's persid to "p8" (the value it already has); the two are identical.
void UpdatePersonaA(xmlservice::Node& element);
void UpdatePersonaB(xmlservice::Node& element);

}  // namespace benchmill
