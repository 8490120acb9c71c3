package diagnostics;
1;
