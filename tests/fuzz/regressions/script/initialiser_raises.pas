var s: String = -'a';
begin end.
