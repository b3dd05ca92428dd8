procedure P;
var a: Integer = 1; b: Integer = a + 1;
begin end;
begin P; end.
