// Placeholder translation unit for a library half that has no sources yet.
