// Accepts 1 and up without logging; 0 and negatives are refused.
bool allowed(int value) { return value > 0; }
