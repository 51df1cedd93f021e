// In a string, "%" must start an interpolation; a literal percent sign is written "\%".
System.print("50% off") // expect error