#pragma once
// The states the element panel is asked to reach (ShowElement).
enum TEditMode { emShow = 0, emRefresh = 1, emStartEdit = 2, emStopAndSave = 3, emStopAndCancel = 4, emStopAndAsk = 5 };
