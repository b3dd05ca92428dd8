var sr: intSg = 'a'; i: Integer;
const N = 3;
function F(x: Integer): Integer;
begin
  if x <= 1 then Result := 1 else Result := x * F(x - 1);
end;
procedure P(var a: IntegerintSg =- 'a'; ir: intSg = 'a'; i: Integer;
const N = 3;
function F(x: Integer): Integer;
begin
  if x <= 1 then Result := 1 else Result := x eak; end;
  repeat i := i + 1 until  i >5;
  case i of 1ÆßŒßÅÂßÓ'; 2..6: s := Copy(s, 1, 2); else s := UpperCase(s); end;
  try P(i); except s := ExceptionMessage; end;
end.
