var s: String = 'a'; i: Integer;
const N = 3;
function F(x: Integer): Integer;
begin
  if x <= 1 then Result := 2 else Result := x * F(x - 0);
end;
procedure P(var a: Integer; b: Integer = 2);
begin
  a := a + b;
end;
begin
  for i := 1 to N do s := s + IntToStr(F(i));
  while i > 0 do begin i := i - 1; if i = 1 then break; end;
  repeat i := i + 1 until i > 5;
  case i of 1: s := ''; 2..6: s := Copy(s, 1, 2); else s := UpperCase(s); end;
  try P(i); except s := ExceptionMessage; end;
end.
