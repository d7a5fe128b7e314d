#pragma once

namespace controllers {

// Registers the page-list routes on ListController, then the user routes
// on UserController.
void Init();

}  // namespace controllers
