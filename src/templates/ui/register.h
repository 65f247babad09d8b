#pragma once

namespace templates {

void register_screens();

} // namespace templates
